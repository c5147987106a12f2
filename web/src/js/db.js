// Local storage of the desk: contacts, groups, messages and their delivery state in
// IndexedDB, with a schema version and the migrations that lead up to it.
import { openDB, deleteDB } from 'idb';
import { normalizePhone } from './shared/phone.js';

export const DB_NAME = 'quorin-sms';
export const DB_VERSION = 4;

// Version 1: contacts carried one group name as text; messages named the number "to".
function createVersion1(db) {
  const contacts = db.createObjectStore('contacts', { keyPath: 'id', autoIncrement: true });
  contacts.createIndex('phone', 'phone', { unique: true });
  const messages = db.createObjectStore('messages', { keyPath: 'id', autoIncrement: true });
  messages.createIndex('createdAt', 'createdAt');
}

// Version 2: groups become records of their own, contacts list group ids, messages
// carry "phone", a status index and the gateway's id; a meta store holds flags.
async function migrateTo2(db, tx, oldVersion) {
  const groups = db.createObjectStore('groups', { keyPath: 'id', autoIncrement: true });
  groups.createIndex('name', 'name', { unique: true });
  db.createObjectStore('meta', { keyPath: 'key' });
  const contacts = tx.objectStore('contacts');
  contacts.createIndex('groupIds', 'groupIds', { multiEntry: true });
  const messages = tx.objectStore('messages');
  messages.createIndex('status', 'status');
  messages.createIndex('gatewayId', 'gatewayId');
  if (oldVersion < 1) return; // a new store: nothing to carry over

  const groupIdByName = new Map();
  let cursor = await contacts.openCursor();
  while (cursor) {
    const contact = { ...cursor.value };
    const name = typeof contact.group === 'string' ? contact.group.trim() : '';
    contact.groupIds = [];
    if (name) {
      if (!groupIdByName.has(name)) groupIdByName.set(name, await groups.add({ name, createdAt: Date.now() }));
      contact.groupIds.push(groupIdByName.get(name));
    }
    delete contact.group;
    await cursor.update(contact);
    cursor = await cursor.continue();
  }
  let message = await messages.openCursor();
  while (message) {
    const value = { ...message.value };
    if (value.phone == null && value.to != null) value.phone = value.to;
    delete value.to;
    value.status = value.status || 'sent';
    await message.update(value);
    message = await message.continue();
  }
}

// Version 3: one form per phone number (contacts that were one number in several
// forms are merged into the oldest, their groups and notes joined, and their messages
// follow it); demo records are marked with 1, so that an index counts them; every
// message has a client reference that it keeps for life (older ones were sent with
// their id as the reference).
async function migrateTo3(tx, oldVersion) {
  const contacts = tx.objectStore('contacts');
  const messages = tx.objectStore('messages');
  for (const name of ['contacts', 'groups', 'messages']) tx.objectStore(name).createIndex('demo', 'demo');
  messages.createIndex('clientRef', 'clientRef');
  if (oldVersion < 1) return; // a new store: nothing to carry over
  const all = (await contacts.getAll()).sort((a, b) => a.id - b.id);
  const keeperOf = new Map(); // normalised phone -> kept contact
  const movedTo = new Map(); // removed contact id -> kept contact id
  for (const contact of all) {
    const phone = normalizePhone(contact.phone) || String(contact.phone ?? '');
    const keeper = keeperOf.get(phone);
    if (!keeper) {
      keeperOf.set(phone, { ...contact, phone, demo: contact.demo ? 1 : undefined });
      continue;
    }
    keeper.groupIds = [...new Set([...(keeper.groupIds ?? []), ...(contact.groupIds ?? [])])];
    const notes = [keeper.note, contact.note].map((n) => String(n ?? '').trim()).filter(Boolean);
    keeper.note = [...new Set(notes)].join('\n');
    if (!contact.demo) delete keeper.demo;
    movedTo.set(contact.id, keeper.id);
  }
  // Removed first: a kept contact's new phone may be the one a duplicate still holds.
  for (const id of movedTo.keys()) await contacts.delete(id);
  for (const contact of keeperOf.values()) {
    if (contact.demo === undefined) delete contact.demo;
    await contacts.put(contact);
  }
  const groups = tx.objectStore('groups');
  let group = await groups.openCursor();
  while (group) {
    if (group.value.demo) await group.update({ ...group.value, demo: 1 });
    group = await group.continue();
  }
  let cursor = await messages.openCursor();
  while (cursor) {
    const value = { ...cursor.value };
    value.phone = normalizePhone(value.phone) || value.phone;
    if (movedTo.has(value.contactId)) value.contactId = movedTo.get(value.contactId);
    if (!value.clientRef) value.clientRef = String(value.id);
    if (value.demo) value.demo = 1;
    await cursor.update(value);
    cursor = await cursor.continue();
  }
}

// Version 4: the history pages through one state's messages by date
// (["status", "createdAt"]), so a rare state is found without reading the others.
function migrateTo4(tx) {
  tx.objectStore('messages').createIndex('statusCreated', ['status', 'createdAt']);
}

// A reference that identifies one message to the gateway for life.
export function newClientRef() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `q-${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}

let dbPromise = null;
// Whether the store was created by this page's first open: settled as soon as the
// engine says so (for a new store, when the creating transaction starts, before it
// commits), so that a first start knows the store is empty without a read.
let createdPromise = null;
let createdHere = false;
const collator = new Intl.Collator('fa');
const compareNames = (a, b) => collator.compare(a.name, b.name);

export function open(name = DB_NAME) {
  if (!dbPromise) {
    let settleCreated = null; // only the page's first open answers storeCreated()
    if (!createdPromise) {
      createdPromise = new Promise((resolve, reject) => { settleCreated = { resolve, reject }; });
      createdPromise.catch(() => { /* delivered to those who ask */ });
    }
    dbPromise = openDB(name, DB_VERSION, {
      async upgrade(db, oldVersion, _newVersion, tx) {
        tx.done.catch(() => { /* an aborted upgrade fails the open, which reports it */ });
        if (oldVersion === 0) {
          createdHere = true;
          settleCreated?.resolve(true);
        }
        if (oldVersion < 1) createVersion1(db);
        if (oldVersion < 2) await migrateTo2(db, tx, oldVersion);
        if (oldVersion < 3) await migrateTo3(tx, oldVersion);
        if (oldVersion < 4) migrateTo4(tx);
      },
      blocking() {
        // Another tab wants a newer schema: step aside.
        dbPromise?.then((db) => db.close());
        dbPromise = null;
      },
    });
    dbPromise.then(() => settleCreated?.resolve(false), (error) => settleCreated?.reject(error));
  }
  return dbPromise;
}

// Resolves true when this page's open created the store (it is then empty and was
// never filled), false when it opened one that was there; rejects when the store
// cannot be opened. A new store is known before its creation has committed: the
// store itself is ready once open() resolves.
export function storeCreated() {
  open().catch(() => { /* the same error rejects the answer below */ });
  return createdPromise;
}

export class DbError extends Error {
  constructor(code, detail = '') {
    super(code + (detail ? `: ${detail}` : ''));
    this.code = code;
    this.detail = detail;
  }
}

// ---- counts ----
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

// ---- contacts ----
export async function listContacts() {
  const db = await open();
  const all = await db.getAll('contacts');
  return all.sort(compareNames);
}

export async function getContact(id) {
  return (await open()).get('contacts', Number(id));
}

// Checks and stores one contact; throws DbError('invalid-phone' | 'empty-name' | 'duplicate').
export async function saveContact(input) {
  const name = String(input.name ?? '').trim();
  const phone = normalizePhone(input.phone);
  if (!name) throw new DbError('empty-name');
  if (!phone) throw new DbError('invalid-phone', String(input.phone ?? ''));
  const db = await open();
  const tx = db.transaction(['contacts', 'meta'], 'readwrite');
  const store = tx.objectStore('contacts');
  const existing = await store.index('phone').get(phone);
  if (existing && existing.id !== input.id) {
    tx.abort();
    await tx.done.catch(() => {});
    throw new DbError('duplicate', phone);
  }
  const before = input.id ? await store.get(input.id) : undefined;
  const record = {
    ...before,
    name,
    phone,
    groupIds: (input.groupIds ?? []).map(Number),
    note: String(input.note ?? ''),
    updatedAt: Date.now(),
  };
  if (input.id) record.id = input.id;
  if (!record.createdAt) record.createdAt = Date.now();
  if (input.demo) record.demo = 1;
  const id = await store.put(record);
  if (!before) await applyDelta(tx, { ...newDelta(), contacts: 1 });
  await tx.done;
  return id;
}

export async function deleteContact(id) {
  const tx = (await open()).transaction(['contacts', 'meta'], 'readwrite');
  const store = tx.objectStore('contacts');
  if (await store.getKey(Number(id)) !== undefined) {
    await store.delete(Number(id));
    await applyDelta(tx, { ...newDelta(), contacts: -1 });
  }
  await tx.done;
}

export async function findContactByPhone(phone) {
  const normal = normalizePhone(phone);
  if (!normal) return undefined;
  return (await open()).getFromIndex('contacts', 'phone', normal);
}

// ---- groups ----
export async function listGroups() {
  const all = await (await open()).getAll('groups');
  return all.sort(compareNames);
}

export async function addGroup(name, extra = {}) {
  const text = String(name ?? '').trim();
  if (!text) throw new DbError('empty-name');
  const db = await open();
  const existing = await db.getFromIndex('groups', 'name', text);
  if (existing) return existing.id;
  return db.add('groups', { name: text, createdAt: Date.now(), ...extra });
}

export async function deleteGroup(id) {
  const groupId = Number(id);
  const db = await open();
  const tx = db.transaction(['groups', 'contacts'], 'readwrite');
  await tx.objectStore('groups').delete(groupId);
  const contacts = tx.objectStore('contacts');
  for (const contact of await contacts.index('groupIds').getAll(groupId)) {
    contact.groupIds = contact.groupIds.filter((g) => g !== groupId);
    await contacts.put(contact);
  }
  await tx.done;
}

export async function contactsInGroups(groupIds) {
  const db = await open();
  const seen = new Map();
  for (const id of groupIds) {
    for (const contact of await db.getAllFromIndex('contacts', 'groupIds', Number(id))) seen.set(contact.id, contact);
  }
  return [...seen.values()];
}

// ---- messages ----
export async function addMessage(message) {
  const [record] = await addMessages([message]);
  return record.id;
}

// Adds the messages of one run in one transaction; returns the stored records.
export async function addMessages(messages) {
  const db = await open();
  const tx = db.transaction(['messages', 'meta'], 'readwrite');
  const now = Date.now();
  const records = messages.map((m) => ({ status: 'pending', createdAt: now, clientRef: newClientRef(), ...m }));
  const store = tx.objectStore('messages');
  const keys = await Promise.all(records.map((record) => store.add(record)));
  await applyDelta(tx, countsOf({ messages: records }));
  await tx.done;
  return records.map((record, i) => ({ ...record, id: keys[i] }));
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
  const tx = db.transaction(['messages', 'meta'], 'readwrite');
  const index = tx.objectStore('messages').index('status');
  const counts = { interrupted: 0, unknown: 0 };
  const delta = newDelta();
  for (const [from, to] of [['pending', 'interrupted'], ['sending', 'unknown']]) {
    let cursor = await index.openCursor(from);
    while (cursor) {
      await cursor.update({ ...cursor.value, status: to, error: to === 'unknown' ? 'no-answer' : 'not-sent' });
      counts[to] += 1;
      countMessage(delta, from, -1);
      countMessage(delta, to);
      cursor = await cursor.continue();
    }
  }
  if (counts.interrupted || counts.unknown) await applyDelta(tx, delta);
  await tx.done;
  return counts;
}

export async function updateMessage(id, patch) {
  await updateMessages([[id, patch]]);
}

// Changes several messages in one transaction: [[id, patch], ...]; missing ids are
// passed over.
export async function updateMessages(changes) {
  const db = await open();
  const tx = db.transaction(['messages', 'meta'], 'readwrite');
  const store = tx.objectStore('messages');
  const delta = newDelta();
  for (const [id, patch] of changes) {
    const current = await store.get(Number(id));
    if (!current) continue;
    const next = { ...current, ...patch, id: current.id };
    await store.put(next);
    countMessage(delta, current.status, -1);
    countMessage(delta, next.status);
  }
  await applyDelta(tx, delta);
  await tx.done;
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
// and text match. `after` is the last record of the previous page ({createdAt, id}).
// Returns {items, more}.
// One state's messages are read from the ["status", "createdAt"] index, all states'
// from "createdAt": only the asked-for range is visited.
export async function messagesPage({ from = 0, to = Infinity, status = '', matches = null, after = null, limit = 100 } = {}) {
  const db = await open();
  const upper = after ? after.createdAt : to;
  const exclusive = !after;
  const store = db.transaction('messages').store;
  let range;
  if (status) {
    const top = Number.isFinite(upper) ? [status, upper] : [status, []];
    range = IDBKeyRange.bound([status, from], top, false, exclusive && Number.isFinite(upper));
  } else {
    range = Number.isFinite(upper) ? IDBKeyRange.bound(from, upper, false, exclusive) : IDBKeyRange.lowerBound(from);
  }
  const items = [];
  let cursor = await store.index(status ? 'statusCreated' : 'createdAt').openCursor(range, 'prev');
  while (cursor) {
    const m = cursor.value;
    const seen = after && m.createdAt === after.createdAt && m.id >= after.id;
    if (!seen && (!status || m.status === status) && (!matches || matches(m))) {
      if (items.length === limit) return { items, more: true };
      items.push(m);
    }
    cursor = await cursor.continue();
  }
  return { items, more: false };
}

// Calls visit(records) for the records of one store, `size` at a time, in key order,
// each batch read in its own transaction: a large store is never held whole.
export async function eachBatch(storeName, size, visit) {
  const db = await open();
  let lower = null;
  for (;;) {
    const range = lower === null ? undefined : IDBKeyRange.lowerBound(lower, true);
    const batch = await db.getAll(storeName, range, size);
    if (!batch.length) return;
    await visit(batch);
    if (batch.length < size) return;
    lower = batch[batch.length - 1].id;
  }
}

// Adds many records to one store in one transaction; returns their keys in order.
export async function addMany(storeName, records) {
  const db = await open();
  const tx = db.transaction([storeName, 'meta'], 'readwrite');
  const store = tx.objectStore(storeName);
  const keys = await Promise.all(records.map((record) => store.add(record)));
  if (storeName === 'contacts' || storeName === 'messages') await applyDelta(tx, countsOf({ [storeName]: records }));
  await tx.done;
  return keys;
}

// ---- flags and demo data ----
export async function getMeta(key) {
  return (await (await open()).get('meta', key))?.value;
}

export async function setMeta(key, value) {
  await (await open()).put('meta', { key, value });
}

const DATA_STORES = ['contacts', 'groups', 'messages'];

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
}

async function writeIntoEmpty(flag, records) {
  const tx = (await open()).transaction(['meta', ...DATA_STORES], 'readwrite');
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
  if (fresh && (await storeCreated()) && createdHere) {
    createdHere = false; // once only
    const records = makeRecords();
    const written = writeIntoEmpty(flag, records);
    written.catch(() => {}); // handed to the caller
    return { records, written };
  }
  const db = await open();
  if (await db.get('meta', flag)) return null;
  const tx = db.transaction(['meta', ...DATA_STORES], 'readwrite');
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

export const STATES = ['delivered', 'sent', 'queued', 'pending', 'sending', 'unknown', 'interrupted', 'failed'];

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
  const tx = db.transaction([...DATA_STORES, 'meta'], 'readwrite');
  let removed = 0;
  const removedGroups = [];
  const delta = newDelta();
  for (const name of DATA_STORES) {
    let cursor = await tx.objectStore(name).index('demo').openCursor();
    while (cursor) {
      if (name === 'groups') removedGroups.push(cursor.primaryKey);
      if (name === 'contacts') delta.contacts -= 1;
      if (name === 'messages') countMessage(delta, cursor.value.status, -1);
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
  await tx.done;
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

// ---- restore ----
const sameRecord = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const tally = () => ({ added: 0, updated: 0, skipped: 0 });

// Reads a backup's records into the store in one transaction. Groups are matched by
// name, contacts by phone number, messages by their client reference (a message keeps
// it for life; a new message under a taken id is added under a new one). A record's own id is kept when it is free, so a
// backup restored into an empty store is the same store again. Returns
// {groups, contacts, messages}, each {added, updated, skipped}.
export async function restoreRecords({ groups = [], contacts = [], messages = [] }) {
  const db = await open();
  const tx = db.transaction([...DATA_STORES, 'meta'], 'readwrite');
  const report = { groups: tally(), contacts: tally(), messages: tally() };
  const delta = newDelta();
  const put = async (store, record) => {
    const free = Number.isInteger(record.id) && record.id > 0 && !(await store.getKey(record.id));
    const copy = { ...record };
    if (!free) delete copy.id;
    return store.put(copy);
  };

  const groupStore = tx.objectStore('groups');
  const groupId = new Map();
  for (const group of groups) {
    const name = String(group?.name ?? '').trim();
    if (!name) { report.groups.skipped += 1; continue; }
    const existing = await groupStore.index('name').get(name);
    if (existing) {
      groupId.set(group.id, existing.id);
      report.groups.skipped += 1;
    } else {
      groupId.set(group.id, await put(groupStore, { ...group, name }));
      report.groups.added += 1;
    }
  }

  const contactStore = tx.objectStore('contacts');
  const contactId = new Map();
  for (const contact of contacts) {
    const phone = normalizePhone(contact?.phone);
    const name = String(contact?.name ?? '').trim();
    if (!phone || !name) { report.contacts.skipped += 1; continue; }
    const groupIds = (contact.groupIds ?? []).map((id) => groupId.get(id)).filter((id) => id !== undefined);
    const incoming = { ...contact, name, phone, groupIds };
    const existing = await contactStore.index('phone').get(phone);
    if (!existing) {
      contactId.set(contact.id, await put(contactStore, incoming));
      report.contacts.added += 1;
      delta.contacts += 1;
      continue;
    }
    contactId.set(contact.id, existing.id);
    const merged = { ...existing, ...incoming, id: existing.id, groupIds: [...new Set([...(existing.groupIds ?? []), ...groupIds])] };
    if (sameRecord(merged, existing)) report.contacts.skipped += 1;
    else {
      await contactStore.put(merged);
      report.contacts.updated += 1;
    }
  }

  const messageStore = tx.objectStore('messages');
  for (const message of messages) {
    if (!message || typeof message !== 'object' || !message.phone) { report.messages.skipped += 1; continue; }
    const incoming = { ...message, clientRef: message.clientRef || newClientRef() };
    if (contactId.has(message.contactId)) incoming.contactId = contactId.get(message.contactId);
    const existing = await messageStore.index('clientRef').get(incoming.clientRef);
    if (existing) {
      incoming.id = existing.id;
      if (sameRecord({ ...existing, ...incoming }, existing)) report.messages.skipped += 1;
      else {
        const merged = { ...existing, ...incoming };
        await messageStore.put(merged);
        report.messages.updated += 1;
        countMessage(delta, existing.status, -1);
        countMessage(delta, merged.status);
      }
      continue;
    }
    await put(messageStore, incoming);
    report.messages.added += 1;
    countMessage(delta, incoming.status);
  }
  await applyDelta(tx, delta);
  await tx.done;
  return report;
}

export async function destroy(name = DB_NAME) {
  if (dbPromise) (await dbPromise).close();
  dbPromise = null;
  await deleteDB(name);
}

// The desk opens the store as soon as this script runs: the page loads it before the
// larger scripts, so a first open, which creates the store, overlaps with reading
// them. The administrator page leaves the store alone.
if (document.body?.dataset.page !== 'admin') open().catch(() => { /* reported by the first reader */ });

window.Quorin = window.Quorin || {};
window.Quorin.db = {
  DB_NAME, DB_VERSION, DbError, open, listContacts, getContact, saveContact, deleteContact,
  findContactByPhone, listGroups, addGroup, deleteGroup, contactsInGroups, addMessage,
  updateMessage, updateMessages, messagesInState, addMany, listMessages, messagesByStatus, getMeta, setMeta, isEmpty, fillOnce, removeDemoData,
  hasDemoData, dashboardData, snapshot, destroy, storeCreated, addMessages, getMessages, settleLeftoverRun, countByStatus,
  messagesPage, eachBatch, restoreRecords, newClientRef, STATES, storedCounts,
};
