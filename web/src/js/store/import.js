// Contacts stored many at a time (a CSV import): a batch of rows per transaction, each
// row checked as saveContact checks one contact. The requests of a batch are made
// together, not one after another, so a batch costs a few round trips to the store.
import { normalizePhone } from '../shared/phone.js';
import { open } from './connection.js';
import { newDelta, applyDelta } from './counts.js';

const BATCH = 5000;

// The contacts already stored under the batch's numbers, by number: one read of the
// numbers' range when few other contacts fall in it (a file sorted by number), else
// one read per number.
async function storedByPhone(byPhone, phones) {
  const found = new Map();
  if (!phones.length) return found;
  const sorted = [...phones].sort();
  const range = IDBKeyRange.bound(sorted[0], sorted[sorted.length - 1]);
  if ((await byPhone.count(range)) <= phones.length * 4) {
    for (const contact of await byPhone.getAll(range)) found.set(contact.phone, contact);
    return found;
  }
  const contacts = await Promise.all(phones.map((phone) => byPhone.get(phone)));
  contacts.forEach((contact, i) => { if (contact) found.set(phones[i], contact); });
  return found;
}

// What one row does to the contact of its number (`known`: the stored one, or one
// this batch adds); returns the record to write and its outcome, or {refused}.
function rowOutcome(row, known, update, now) {
  const phone = normalizePhone(row.phone);
  const groupIds = (row.groupIds ?? []).map(Number);
  if (known && update) {
    const name = String(row.name || known.name || '').trim();
    if (!name) return { refused: { code: 'empty-name', detail: '' } };
    const record = {
      ...known, name, phone, note: String(row.note ?? known.note ?? ''), updatedAt: now,
      groupIds: [...new Set([...(known.groupIds ?? []), ...groupIds])].map(Number),
    };
    return { record, outcome: 'updated' };
  }
  const name = String(row.name ?? '').trim();
  if (!name) return { refused: { code: 'empty-name', detail: '' } };
  if (!phone) return { refused: { code: 'invalid-phone', detail: String(row.phone ?? '') } };
  if (known) return { refused: { code: 'duplicate', detail: phone } };
  return { record: { name, phone, groupIds, note: String(row.note ?? ''), updatedAt: now, createdAt: now }, outcome: 'added' };
}

async function storeBatch(db, rows, update, result) {
  const tx = db.transaction(['contacts', 'meta'], 'readwrite');
  const store = tx.objectStore('contacts');
  const phones = [...new Set(rows.map((row) => normalizePhone(row.phone)).filter(Boolean))];
  const known = await storedByPhone(store.index('phone'), phones);
  const writes = new Map(); // number -> the record as the batch leaves it, in first-seen order
  const delta = newDelta();
  const now = Date.now();
  for (const row of rows) {
    const phone = normalizePhone(row.phone);
    const { record, outcome, refused } = rowOutcome(row, phone ? known.get(phone) : undefined, update, now);
    if (refused) {
      result.refused.push({ row: row.row, ...refused });
      continue;
    }
    if (outcome === 'added') {
      result.added += 1;
      delta.contacts += 1;
    } else result.updated += 1;
    known.set(phone, record);
    writes.set(phone, record);
  }
  await Promise.all([...writes.values()].map((record) => (record.id === undefined ? store.add(record) : store.put(record))));
  await applyDelta(tx, delta);
  await tx.done;
}

// Stores the rows ({row, name, phone, note, groupIds}) a batch per transaction; a row
// whose number is a contact already (stored, or an earlier row's) updates it when
// `update` is set (name, note, its groups added) and is refused as a duplicate
// otherwise. onBatch({done, total}) is called after each batch. Returns
// {added, updated, refused: [{row, code, detail}]}.
export async function importContacts(rows, { update = false, onBatch = null } = {}) {
  const db = await open();
  const result = { added: 0, updated: 0, refused: [] };
  for (let from = 0; from < rows.length; from += BATCH) {
    await storeBatch(db, rows.slice(from, from + BATCH), update, result);
    onBatch?.({ done: Math.min(rows.length, from + BATCH), total: rows.length });
  }
  return result;
}
