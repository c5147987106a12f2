// Messages: a run's records, their states, and the history's pages and batches.
import { open } from './connection.js';
import { newDelta, countMessage, countsOf, applyDelta, storedCounts } from './counts.js';
import { INDEX_STORE, indexChanges, searchIds, buildIndex } from './search-index.js';
import { normalizeSearch, messageSearchText } from '../shared/search.js';

// The stores a write of messages changes: the messages, their figures and their
// search index.
const MESSAGE_WRITE = ['messages', 'meta', INDEX_STORE];

// A reference that identifies one message to the gateway for life.
export function newClientRef() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `q-${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}

export async function addMessage(message) {
  const [record] = await addMessages([message]);
  return record.id;
}

// Adds the messages of one run in one transaction; returns the stored records.
export async function addMessages(messages) {
  const db = await open();
  const tx = db.transaction(MESSAGE_WRITE, 'readwrite');
  const now = Date.now();
  const records = messages.map((m) => ({ status: 'pending', createdAt: now, clientRef: newClientRef(), ...m }));
  const store = tx.objectStore('messages');
  const keys = await Promise.all(records.map((record) => store.add(record)));
  const stored = records.map((record, i) => ({ ...record, id: keys[i] }));
  await applyDelta(tx, countsOf({ messages: records }));
  const indexed = await indexChanges(tx, stored);
  await tx.done;
  indexed();
  return stored;
}

export async function getMessages(ids) {
  const tx = (await open()).transaction('messages', 'readonly');
  const found = await Promise.all(ids.map((id) => tx.store.get(Number(id))));
  return found.filter(Boolean);
}

// Messages left "pending" or "sending" by a run that ended with the page (a reload,
// an exit, a crash): pending ones were never handed to the gateway and become
// "interrupted"; one that was on its way may have arrived and becomes "unknown"
// until the delivery refresh has asked. Returns how many of each.
export async function settleLeftoverRun() {
  const db = await open();
  const tx = db.transaction(MESSAGE_WRITE, 'readwrite');
  const index = tx.objectStore('messages').index('status');
  const counts = { interrupted: 0, unknown: 0 };
  const delta = newDelta();
  const changed = [];
  for (const [from, to] of [['pending', 'interrupted'], ['sending', 'unknown']]) {
    let cursor = await index.openCursor(from);
    while (cursor) {
      const next = { ...cursor.value, status: to, error: to === 'unknown' ? 'no-answer' : 'not-sent' };
      await cursor.update(next);
      changed.push(next);
      counts[to] += 1;
      countMessage(delta, from, -1);
      countMessage(delta, to);
      cursor = await cursor.continue();
    }
  }
  if (counts.interrupted || counts.unknown) await applyDelta(tx, delta);
  const indexed = await indexChanges(tx, changed);
  await tx.done;
  indexed();
  return counts;
}

export async function updateMessage(id, patch) {
  await updateMessages([[id, patch]]);
}

// Changes several messages in one transaction: [[id, patch], ...]; missing ids are
// passed over.
export async function updateMessages(changes) {
  const db = await open();
  const tx = db.transaction(MESSAGE_WRITE, 'readwrite');
  const store = tx.objectStore('messages');
  const delta = newDelta();
  const changed = [];
  for (const [id, patch] of changes) {
    const current = await store.get(Number(id));
    if (!current) continue;
    const next = { ...current, ...patch, id: current.id };
    await store.put(next);
    changed.push(next);
    countMessage(delta, current.status, -1);
    countMessage(delta, next.status);
  }
  await applyDelta(tx, delta);
  const indexed = await indexChanges(tx, changed);
  await tx.done;
  indexed();
}

// The messages of one state, `size` at a time in key order, each batch read in its
// own transaction, so the caller may change them between batches.
export async function* messagesInState(status, size) {
  const db = await open();
  let last = null;
  for (;;) {
    let cursor = await db.transaction('messages').store.index('status').openCursor(status);
    if (cursor && last !== null && cursor.primaryKey <= last) cursor = await cursor.continuePrimaryKey(status, last + 1);
    const batch = [];
    while (cursor && batch.length < size) {
      batch.push(cursor.value);
      cursor = await cursor.continue();
    }
    if (!batch.length) return;
    yield batch;
    if (batch.length < size) return;
    last = batch[batch.length - 1].id;
  }
}

export async function listMessages() {
  const all = await (await open()).getAll('messages');
  return all.sort((a, b) => b.createdAt - a.createdAt || b.id - a.id);
}

export async function messagesByStatus(status) {
  return (await open()).getAllFromIndex('messages', 'status', status);
}

export async function countByStatus(status) {
  return (await storedCounts()).states[status] ?? 0;
}

// One page of the history, newest first: messages created in [from, to) whose status
// matches and whose search text (messageSearchText) holds `search` (folded here).
// `after` is the last record of the previous page ({createdAt, id}). Returns
// {items, more}.
// A search is answered from the search index (see searchPage); while that is being
// built, and without a text to look for, one state's messages are read from the
// ["status", "createdAt"] index, all states' from "createdAt": only the asked-for
// range is visited. Without a text the page is read record by record; with one, a
// window of time at a time (see scanPage).
export async function messagesPage({ from = 0, to = Infinity, status = '', search = '', after = null, limit = 100 } = {}) {
  const db = await open();
  const needle = normalizeSearch(search);
  if (needle) {
    const page = await searchPage(db, needle, { from, to, status, after, limit });
    if (page) return page;
    buildIndex(db).catch((error) => console.warn('search index not built', error));
  }
  const matches = needle ? (m) => messageSearchText(m).includes(needle) : null;
  const upper = after ? after.createdAt : to;
  const index = db.transaction('messages').store.index(status ? 'statusCreated' : 'createdAt');
  // [lo, hi], or [lo, hi) when `hiOpen`, in the index's keys.
  const range = (lo, hi, hiOpen) => (status
    ? IDBKeyRange.bound([status, lo], Number.isFinite(hi) ? [status, hi] : [status, []], false, hiOpen && Number.isFinite(hi))
    : Number.isFinite(hi) ? IDBKeyRange.bound(lo, hi, false, hiOpen) : IDBKeyRange.lowerBound(lo));
  const take = (m) => {
    const seen = after && m.createdAt === after.createdAt && m.id >= after.id;
    return !seen && (!status || m.status === status) && (!matches || matches(m));
  };
  if (matches) return scanPage(index, range, { from, upper, hiOpen: !after, take, limit });
  const items = [];
  let cursor = await index.openCursor(range(from, upper, !after), 'prev');
  while (cursor) {
    if (take(cursor.value)) {
      if (items.length === limit) return { items, more: true };
      items.push(cursor.value);
    }
    cursor = await cursor.continue();
  }
  return { items, more: false };
}

// Whether a message of `created`, `id` and `state` belongs on the page (see
// messagesPage).
function pageFilter({ from, to, status, after }) {
  return (created, id, state) => created >= from && (after
    ? created < after.createdAt || (created === after.createdAt && id < after.id)
    : created < to) && (!status || state === status);
}

// A search through the index: the ids of the page's messages, newest first, and then
// only their records. Null while the index is not ready.
async function searchPage(db, needle, { from, to, status, after, limit }) {
  const accept = pageFilter({ from, to, status, after });
  const ids = await searchIds(db, needle, { from, upper: after ? after.createdAt : to, accept, limit });
  if (!ids) return null;
  const tx = db.transaction('messages');
  const records = await Promise.all(ids.map((id) => tx.store.get(id)));
  // A record changed since its index entry was read is left out, as it would be by a
  // read a moment later.
  const found = records.filter((m) => m && accept(m.createdAt, m.id, m.status) && messageSearchText(m).includes(needle));
  return { items: found.slice(0, limit), more: found.length > limit };
}

const WINDOW_MIN = 2000;
const WINDOW_MAX = 20000;

// A search reads many records to find a page: they are read a window of time at a
// time, newest window first, each in one request (a cursor costs one per record), the
// window widened or narrowed so that it holds a few thousand messages.
async function scanPage(index, range, { from, upper, hiOpen, take, limit }) {
  let hi = upper;
  let open = hiOpen;
  if (!Number.isFinite(hi)) {
    const newest = await index.openCursor(range(from, Infinity, false), 'prev');
    if (!newest) return { items: [], more: false };
    hi = newest.value.createdAt;
    open = false;
  }
  const items = [];
  let span = 86400000;
  for (;;) {
    const lo = Math.max(from, hi - span);
    const count = await index.count(range(lo, hi, open));
    if (count > WINDOW_MAX && span > 1) {
      span = Math.max(1, Math.floor(span / 4));
      continue;
    }
    const batch = count ? await index.getAll(range(lo, hi, open)) : [];
    batch.sort((a, b) => b.createdAt - a.createdAt || b.id - a.id);
    for (const m of batch) {
      if (!take(m)) continue;
      if (items.length === limit) return { items, more: true };
      items.push(m);
    }
    if (lo <= from) return { items, more: false };
    if (count < WINDOW_MIN) span *= 4;
    hi = lo;
    open = true;
  }
}

// Calls visit(records) for the records of one store, `size` at a time, in key order,
// each batch read in its own transaction: a large store is never held whole. The
// next batch is read while visit() works on the one before.
export async function eachBatch(storeName, size, visit) {
  const db = await open();
  const read = (lower) => db.getAll(storeName, lower === null ? undefined : IDBKeyRange.lowerBound(lower, true), size);
  let next = read(null);
  for (;;) {
    const batch = await next;
    if (!batch.length) return;
    next = batch.length < size ? null : read(batch[batch.length - 1].id);
    try {
      await visit(batch);
    } catch (error) {
      next?.catch(() => {});
      throw error;
    }
    if (!next) return;
  }
}

// Adds many records to one store in one transaction; returns their keys in order.
export async function addMany(storeName, records) {
  const db = await open();
  const messages = storeName === 'messages';
  const tx = db.transaction(messages ? MESSAGE_WRITE : [storeName, 'meta'], 'readwrite');
  const store = tx.objectStore(storeName);
  const keys = await Promise.all(records.map((record) => store.add(record)));
  if (storeName === 'contacts' || messages) await applyDelta(tx, countsOf({ [storeName]: records }));
  const indexed = messages ? await indexChanges(tx, records.map((record, i) => ({ ...record, id: keys[i] }))) : () => {};
  await tx.done;
  indexed();
  return keys;
}
