// Contacts and groups.
import { normalizePhone } from '../shared/phone.js';
import { open } from './connection.js';
import { newDelta, applyDelta } from './counts.js';

const collator = new Intl.Collator('fa');
const compareNames = (a, b) => collator.compare(a.name, b.name);

export class DbError extends Error {
  constructor(code, detail = '') {
    super(code + (detail ? `: ${detail}` : ''));
    this.code = code;
    this.detail = detail;
  }
}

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

// Groups.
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
