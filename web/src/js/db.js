// Local storage of the desk: contacts, groups, messages and their delivery state in
// IndexedDB, with a schema version and the migrations that lead up to it.
import { openDB, deleteDB } from 'idb';
import { normalizePhone } from './shared/phone.js';

export const DB_NAME = 'quorin-sms';
export const DB_VERSION = 2;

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

let dbPromise = null;
const collator = new Intl.Collator('fa');
const compareNames = (a, b) => collator.compare(a.name, b.name);

export function open(name = DB_NAME) {
  if (!dbPromise) {
    dbPromise = openDB(name, DB_VERSION, {
      async upgrade(db, oldVersion, _newVersion, tx) {
        if (oldVersion < 1) createVersion1(db);
        if (oldVersion < 2) await migrateTo2(db, tx, oldVersion);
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
  if (input.demo) record.demo = true;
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
  return (await open()).add('messages', { status: 'pending', createdAt: Date.now(), ...message });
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

const anyDemo = (lists) => lists.some((list) => list.some((record) => record.demo));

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

// What the dashboard shows, read in one transaction.
export async function dashboardData() {
  const { contacts, groups, messages } = await readStores();
  return { contactCount: contacts.length, messages, demo: anyDemo([contacts, groups, messages]) };
}

// Removes every record marked as demo data in one transaction; returns how many.
export async function removeDemoData() {
  const db = await open();
  const tx = db.transaction(['contacts', 'groups', 'messages'], 'readwrite');
  let removed = 0;
  for (const name of ['contacts', 'groups', 'messages']) {
    let cursor = await tx.objectStore(name).openCursor();
    while (cursor) {
      if (cursor.value.demo) {
        await cursor.delete();
        removed += 1;
      }
      cursor = await cursor.continue();
    }
  }
  const remaining = await tx.objectStore('contacts').getAll();
  const groupIds = new Set((await tx.objectStore('groups').getAllKeys()));
  for (const contact of remaining) {
    const kept = (contact.groupIds ?? []).filter((id) => groupIds.has(id));
    if (kept.length !== (contact.groupIds ?? []).length) await tx.objectStore('contacts').put({ ...contact, groupIds: kept });
  }
  await tx.done;
  return removed;
}

export async function hasDemoData() {
  const lists = await readStores();
  return anyDemo(Object.values(lists));
}

export async function snapshot() {
  const { contacts, groups, messages } = await readStores();
  return { schemaVersion: DB_VERSION, exportedAt: new Date().toISOString(), contacts, groups, messages };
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
  hasDemoData, dashboardData, snapshot, destroy,
};
