// The kept figures of the store.
import { DB_VERSION } from './schema.js';
import { open } from './connection.js';

// The number of contacts and of messages per state, kept in the meta record "counts"
// and changed in the same transaction as the records it counts, so that no screen
// counts a large store. A store without it (new, or of an older schema) is counted
// once, when the figures are first asked for.
const COUNTS = 'counts';

const newDelta = () => ({ contacts: 0, states: {} });

// A message without a state is in no index, and so is not counted either.
function countMessage(delta, status, n = 1) {
  if (typeof status === 'string') delta.states[status] = (delta.states[status] ?? 0) + n;
}

// The figures of the records of a store that held nothing before.
function countsOf({ contacts = [], messages = [] }) {
  const delta = { ...newDelta(), contacts: contacts.length };
  for (const m of messages) countMessage(delta, m.status);
  return { schema: DB_VERSION, ...delta };
}

// Adds `delta` to the kept figures; `tx` must include the "meta" store. Nothing is
// kept yet: they are counted afresh when asked for.
async function applyDelta(tx, delta) {
  const meta = tx.objectStore('meta');
  const kept = (await meta.get(COUNTS))?.value;
  if (kept?.schema !== DB_VERSION) return;
  kept.contacts += delta.contacts;
  for (const [status, n] of Object.entries(delta.states)) kept.states[status] = (kept.states[status] ?? 0) + n;
  await meta.put({ key: COUNTS, value: kept });
}

// {contacts, states: {status: n}}: the kept figures, counted and kept first when missing.
export async function storedCounts() {
  const db = await open();
  const kept = (await db.get('meta', COUNTS))?.value;
  if (kept?.schema === DB_VERSION) return kept;
  const tx = db.transaction(['meta', 'contacts', 'messages'], 'readwrite');
  const byStatus = tx.objectStore('messages').index('status');
  const value = { schema: DB_VERSION, contacts: await tx.objectStore('contacts').count(), states: {} };
  let cursor = await byStatus.openKeyCursor(null, 'nextunique');
  while (cursor) {
    value.states[cursor.key] = await byStatus.count(cursor.key);
    cursor = await cursor.continue();
  }
  await tx.objectStore('meta').put({ key: COUNTS, value });
  await tx.done;
  return value;
}

export { newDelta, countMessage, countsOf, applyDelta, COUNTS };
