// Local storage of the desk: contacts, groups, messages and their delivery state in
// IndexedDB, with a schema version and the migrations that lead up to it.
import { openDB, deleteDB } from 'idb';
import { normalizePhone } from './shared/phone.js';

export const DB_NAME = 'quorin-sms';
export const DB_VERSION = 3;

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
async function migrateTo3(tx) {
  const contacts = tx.objectStore('contacts');
  const messages = tx.objectStore('messages');
  for (const name of ['contacts', 'groups', 'messages']) tx.objectStore(name).createIndex('demo', 'demo');
  messages.createIndex('clientRef', 'clientRef');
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

// A reference that identifies one message to the gateway for life.
export function newClientRef() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `q-${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}

let dbPromise = null;
const collator = new Intl.Collator('fa');
const compareNames = (a, b) => collator.compare(a.name, b.name);

export function open(name = DB_NAME) {
  if (!dbPromise) {
    dbPromise = openDB(name, DB_VERSION, {
      async upgrade(db, oldVersion, _newVersion, tx) {
        if (oldVersion < 1) createVersion1(db);
        if (oldVersion < 2) await migrateTo2(db, tx, oldVersion);
        if (oldVersion < 3) await migrateTo3(tx);
      },
      blocking() {
        // Another tab wants a newer schema: step aside.
        dbPromise?.then((db) => db.close());
        dbPromise = null;
      },
    });
  }
  return dbPromise;
}

export class DbError extends Error {
  constructor(code, detail = '') {
    super(code + (detail ? `: ${detail}` : ''));
    this.code = code;
    this.detail = detail;
  }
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
  const tx = db.transaction('contacts', 'readwrite');
  const existing = await tx.store.index('phone').get(phone);
  if (existing && existing.id !== input.id) {
    tx.abort();
    await tx.done.catch(() => {});
    throw new DbError('duplicate', phone);
  }
  const record = {
    ...(input.id ? await tx.store.get(input.id) : {}),
    name,
    phone,
    groupIds: (input.groupIds ?? []).map(Number),
    note: String(input.note ?? ''),
    updatedAt: Date.now(),
  };
  if (input.id) record.id = input.id;
  if (!record.createdAt) record.createdAt = Date.now();
  if (input.demo) record.demo = 1;
  const id = await tx.store.put(record);
  await tx.done;
  return id;
}

export async function deleteContact(id) {
  await (await open()).delete('contacts', Number(id));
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
  return (await open()).add('messages', { status: 'pending', createdAt: Date.now(), clientRef: newClientRef(), ...message });
}

// Adds the messages of one run in one transaction; returns the stored records.
export async function addMessages(messages) {
  const db = await open();
  const tx = db.transaction('messages', 'readwrite');
  const now = Date.now();
  const records = messages.map((m) => ({ status: 'pending', createdAt: now, clientRef: newClientRef(), ...m }));
  const keys = await Promise.all(records.map((record) => tx.store.add(record)));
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
  const tx = db.transaction('messages', 'readwrite');
  const index = tx.store.index('status');
  const counts = { interrupted: 0, unknown: 0 };
  for (const [from, to] of [['pending', 'interrupted'], ['sending', 'unknown']]) {
    let cursor = await index.openCursor(from);
    while (cursor) {
      await cursor.update({ ...cursor.value, status: to, error: to === 'unknown' ? 'no-answer' : 'not-sent' });
      counts[to] += 1;
      cursor = await cursor.continue();
    }
  }
  await tx.done;
  return counts;
}

export async function updateMessage(id, patch) {
  const db = await open();
  const tx = db.transaction('messages', 'readwrite');
  const current = await tx.store.get(Number(id));
  if (!current) {
    await tx.done;
    return;
  }
  await tx.store.put({ ...current, ...patch, id: current.id });
  await tx.done;
}

export async function listMessages() {
  const all = await (await open()).getAll('messages');
  return all.sort((a, b) => b.createdAt - a.createdAt || b.id - a.id);
}

export async function messagesByStatus(status) {
  return (await open()).getAllFromIndex('messages', 'status', status);
}

export async function countByStatus(status) {
  return (await open()).countFromIndex('messages', 'status', status);
}

// One page of the history, newest first: messages created in [from, to) whose status
// and text match. `after` is the last record of the previous page ({createdAt, id}).
// Returns {items, more}.
export async function messagesPage({ from = 0, to = Infinity, status = '', matches = null, after = null, limit = 100 } = {}) {
  const db = await open();
  const upper = after ? after.createdAt : to;
  const range = Number.isFinite(upper)
    ? IDBKeyRange.bound(from, upper, false, !after)
    : IDBKeyRange.lowerBound(from);
  const items = [];
  let cursor = await db.transaction('messages').store.index('createdAt').openCursor(range, 'prev');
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
  const tx = db.transaction(storeName, 'readwrite');
  const keys = await Promise.all(records.map((record) => tx.store.add(record)));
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

export async function isEmpty() {
  const db = await open();
  const tx = db.transaction(DATA_STORES, 'readonly');
  const counts = await Promise.all(DATA_STORES.map((name) => tx.objectStore(name).count()));
  return counts.every((count) => count === 0);
}

// Reads whole stores in one transaction: {contacts: [...], groups: [...], messages: [...]}.
async function readStores(names = DATA_STORES) {
  const tx = (await open()).transaction(names, 'readonly');
  const lists = await Promise.all(names.map((name) => tx.objectStore(name).getAll()));
  return Object.fromEntries(names.map((name, i) => [name, lists[i]]));
}

// Fills the empty store once, in one transaction. `flag` names the meta entry that
// records the outcome ("yes", or "skipped" when records were already there), so that
// this never happens twice. makeRecords() gives {contacts, groups, messages} with
// their keys set (the stores are empty, so they cannot clash). Resolves null when
// nothing is added, else {records, written} as soon as the records are handed to the
// transaction: the caller can show them while `written` waits for the commit (and
// rejects if it fails).
export async function fillOnce(flag, makeRecords) {
  const db = await open();
  if (await db.get('meta', flag)) return null;
  const tx = db.transaction(['meta', ...DATA_STORES], 'readwrite');
  const written = tx.done;
  written.catch(() => {}); // handed to the caller below; a failed check is thrown here
  const ignore = () => {}; // a failed request fails the transaction, and so `written`
  try {
    const meta = tx.objectStore('meta');
    const [done, ...counts] = await Promise.all([meta.get(flag), ...DATA_STORES.map((name) => tx.objectStore(name).count())]);
    if (done) return null;
    if (counts.some((count) => count > 0)) {
      await meta.put({ key: flag, value: 'skipped' });
      return null;
    }
    const records = makeRecords();
    for (const name of DATA_STORES) for (const record of records[name] ?? []) tx.objectStore(name).add(record).catch(ignore);
    meta.put({ key: flag, value: 'yes' }).catch(ignore);
    return { records, written };
  } catch (error) {
    try { tx.abort(); } catch { /* already ended */ }
    throw error;
  }
}

export const STATES = ['delivered', 'sent', 'queued', 'pending', 'sending', 'unknown', 'interrupted', 'failed'];

// What the dashboard shows, from counts of the indexes in one transaction: contacts,
// messages per state, messages per day for the given day starts (each day `dayMs`
// long) and whether demo records are there. Nothing is read whole.
export async function dashboardData(dayStarts = [], dayMs = 86400000) {
  const tx = (await open()).transaction(DATA_STORES, 'readonly');
  const messages = tx.objectStore('messages');
  const [contactCount, stateCounts, perDay, demoCounts] = await Promise.all([
    tx.objectStore('contacts').count(),
    Promise.all(STATES.map((s) => messages.index('status').count(s))),
    Promise.all(dayStarts.map((start) => messages.index('createdAt').count(IDBKeyRange.bound(start, start + dayMs, false, true)))),
    Promise.all(DATA_STORES.map((name) => tx.objectStore(name).index('demo').count())),
  ]);
  const counts = Object.fromEntries(STATES.map((s, i) => [s, stateCounts[i]]));
  return { contactCount, counts, perDay, demo: demoCounts.some((n) => n > 0) };
}

// Removes every record marked as demo data in one transaction; returns how many.
export async function removeDemoData() {
  const db = await open();
  const tx = db.transaction(DATA_STORES, 'readwrite');
  let removed = 0;
  const removedGroups = [];
  for (const name of DATA_STORES) {
    let cursor = await tx.objectStore(name).index('demo').openCursor();
    while (cursor) {
      if (name === 'groups') removedGroups.push(cursor.primaryKey);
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
  const tx = db.transaction(DATA_STORES, 'readwrite');
  const report = { groups: tally(), contacts: tally(), messages: tally() };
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
        await messageStore.put({ ...existing, ...incoming });
        report.messages.updated += 1;
      }
      continue;
    }
    await put(messageStore, incoming);
    report.messages.added += 1;
  }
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
  updateMessage, addMany, listMessages, messagesByStatus, getMeta, setMeta, isEmpty, fillOnce, removeDemoData,
  hasDemoData, dashboardData, snapshot, destroy, addMessages, getMessages, settleLeftoverRun, countByStatus,
  messagesPage, eachBatch, restoreRecords, newClientRef, STATES,
};
