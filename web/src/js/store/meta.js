// The meta entries, the first data of an empty store, the dashboard's figures, demo
// data and a snapshot of every store.
import { DB_VERSION, DATA_STORES, STATES } from './schema.js';
import { open, storeCreated, takeCreatedHere } from './connection.js';
import { newDelta, countMessage, countsOf, applyDelta, storedCounts, COUNTS } from './counts.js';
import { INDEX_STORE, indexAllOf, indexChanges } from './search-index.js';

// The stores a write of every kind of record changes.
const ALL_WRITE = ['meta', ...DATA_STORES, INDEX_STORE];

export async function getMeta(key) {
  return (await (await open()).get('meta', key))?.value;
}

export async function setMeta(key, value) {
  await (await open()).put('meta', { key, value });
}

// Looks for one key in each store; nothing is counted.
export async function isEmpty() {
  const db = await open();
  const tx = db.transaction(DATA_STORES, 'readonly');
  const first = await Promise.all(DATA_STORES.map((name) => tx.objectStore(name).openKeyCursor()));
  return first.every((cursor) => cursor === null);
}

// Reads whole stores in one transaction: {contacts: [...], groups: [...], messages: [...]}.
async function readStores(names = DATA_STORES) {
  const tx = (await open()).transaction(names, 'readonly');
  const lists = await Promise.all(names.map((name) => tx.objectStore(name).getAll()));
  return Object.fromEntries(names.map((name, i) => [name, lists[i]]));
}

// Hands the records of an empty store to `tx` (over "meta" and the data stores) with
// the flag and the figures; nothing is awaited: a failed request (a key that is
// taken) fails the whole transaction, and so its `done`.
function addToEmpty(tx, flag, records) {
  const ignore = () => {};
  for (const name of DATA_STORES) for (const record of records[name] ?? []) tx.objectStore(name).add(record).catch(ignore);
  const meta = tx.objectStore('meta');
  meta.put({ key: flag, value: 'yes' }).catch(ignore);
  // The stores were empty: the figures are those of the records.
  meta.put({ key: COUNTS, value: countsOf(records) }).catch(ignore);
  indexAllOf(tx, records.messages ?? [], ignore);
}

async function writeIntoEmpty(flag, records) {
  const tx = (await open()).transaction(ALL_WRITE, 'readwrite');
  addToEmpty(tx, flag, records);
  return tx.done;
}

// Fills the empty store once, in one transaction. `flag` names the meta entry that
// records the outcome ("yes", or "skipped" when records were already there), so that
// this never happens twice. makeRecords() gives {contacts, groups, messages} with
// their keys set (the stores are empty, so they cannot clash). Resolves null when
// nothing is added, else {records, written} as soon as the records are handed to the
// transaction: the caller can show them while `written` waits for the commit (and
// rejects if it fails).
// `fresh`: the caller has written nothing since the start; when this page created the
// store, it is known to be empty and the records are given at once, before the
// store's creation has committed.
export async function fillOnce(flag, makeRecords, { fresh = false } = {}) {
  if (fresh && (await storeCreated()) && takeCreatedHere()) {
    const records = makeRecords();
    const written = writeIntoEmpty(flag, records);
    written.catch(() => {}); // handed to the caller
    return { records, written };
  }
  const db = await open();
  if (await db.get('meta', flag)) return null;
  const tx = db.transaction(ALL_WRITE, 'readwrite');
  const written = tx.done;
  written.catch(() => {}); // handed to the caller below; a failed check is thrown here
  try {
    const meta = tx.objectStore('meta');
    const [done, ...counts] = await Promise.all([meta.get(flag), ...DATA_STORES.map((name) => tx.objectStore(name).count())]);
    if (done) return null;
    if (counts.some((count) => count > 0)) {
      await meta.put({ key: flag, value: 'skipped' });
      return null;
    }
    const records = makeRecords();
    addToEmpty(tx, flag, records);
    return { records, written };
  } catch (error) {
    try { tx.abort(); } catch { /* already ended */ }
    throw error;
  }
}

// What the dashboard shows: contacts and messages per state from the kept figures,
// messages per day for the given day starts (each day `dayMs` long) counted over
// those days of the date index, and whether demo records are there. Nothing is read
// whole.
export async function dashboardData(dayStarts = [], dayMs = 86400000) {
  const kept = await storedCounts();
  const tx = (await open()).transaction(DATA_STORES, 'readonly');
  const byDate = tx.objectStore('messages').index('createdAt');
  const [perDay, demoCounts] = await Promise.all([
    Promise.all(dayStarts.map((start) => byDate.count(IDBKeyRange.bound(start, start + dayMs, false, true)))),
    Promise.all(DATA_STORES.map((name) => tx.objectStore(name).index('demo').count())),
  ]);
  const counts = Object.fromEntries(STATES.map((s) => [s, kept.states[s] ?? 0]));
  return { contactCount: kept.contacts, counts, perDay, demo: demoCounts.some((n) => n > 0) };
}

// Removes every record marked as demo data in one transaction; returns how many.
export async function removeDemoData() {
  const db = await open();
  const tx = db.transaction(ALL_WRITE, 'readwrite');
  let removed = 0;
  const removedGroups = [];
  const removedMessages = [];
  const delta = newDelta();
  for (const name of DATA_STORES) {
    let cursor = await tx.objectStore(name).index('demo').openCursor();
    while (cursor) {
      if (name === 'groups') removedGroups.push(cursor.primaryKey);
      if (name === 'contacts') delta.contacts -= 1;
      if (name === 'messages') {
        countMessage(delta, cursor.value.status, -1);
        removedMessages.push(cursor.primaryKey);
      }
      await cursor.delete();
      removed += 1;
      cursor = await cursor.continue();
    }
  }
  const contacts = tx.objectStore('contacts');
  for (const groupId of removedGroups) {
    for (const contact of await contacts.index('groupIds').getAll(groupId)) {
      await contacts.put({ ...contact, groupIds: contact.groupIds.filter((id) => id !== groupId) });
    }
  }
  if (removed) await applyDelta(tx, delta);
  const indexed = await indexChanges(tx, [], removedMessages);
  await tx.done;
  indexed();
  return removed;
}

export async function hasDemoData() {
  const tx = (await open()).transaction(DATA_STORES, 'readonly');
  const counts = await Promise.all(DATA_STORES.map((name) => tx.objectStore(name).index('demo').count()));
  return counts.some((n) => n > 0);
}

export async function snapshot() {
  const { contacts, groups, messages } = await readStores();
  return { schemaVersion: DB_VERSION, exportedAt: new Date().toISOString(), contacts, groups, messages };
}
