// The store's schema: its name and version, the first version's stores, and the
// migrations that lead from each older version to the next.
import { normalizePhone } from '../shared/phone.js';
import { INDEX_STORE, startIndex } from './search-index.js';

export const DB_NAME = 'quorin-sms';
export const DB_VERSION = 5;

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

// Version 5: the history's search index (see search-index.js): complete at once for a
// new store, built in the background for one that holds messages already.
function migrateTo5(db, tx, oldVersion) {
  db.createObjectStore(INDEX_STORE, { keyPath: 'block' });
  startIndex(tx, oldVersion < 1);
}

export const DATA_STORES = ['contacts', 'groups', 'messages'];
export const STATES = ['delivered', 'sent', 'queued', 'pending', 'sending', 'unknown', 'interrupted', 'failed'];

// Brings a store of `oldVersion` (0: new) up to DB_VERSION inside the upgrade
// transaction `tx`.
export async function upgrade(db, oldVersion, tx) {
  if (oldVersion < 1) createVersion1(db);
  if (oldVersion < 2) await migrateTo2(db, tx, oldVersion);
  if (oldVersion < 3) await migrateTo3(tx, oldVersion);
  if (oldVersion < 4) migrateTo4(tx);
  if (oldVersion < 5) migrateTo5(db, tx, oldVersion);
}
