// Contacts stored many at a time (a CSV import): a batch of rows per transaction, each
// row checked as saveContact checks one contact.
import { normalizePhone } from '../shared/phone.js';
import { open } from './connection.js';
import { newDelta, applyDelta } from './counts.js';

const BATCH = 2000;

// Stores one row inside `tx`; returns 'added' | 'updated', or {code, detail} for a
// row that is refused ('empty-name' | 'invalid-phone' | 'duplicate').
async function storeRow(store, row, groupIds, update, now) {
  const phone = normalizePhone(row.phone);
  const existing = phone ? await store.index('phone').get(phone) : undefined;
  if (existing && update) {
    const name = String(row.name || existing.name || '').trim();
    if (!name) return { code: 'empty-name', detail: '' };
    await store.put({
      ...existing, name, phone, note: String(row.note ?? existing.note ?? ''), updatedAt: now,
      groupIds: [...new Set([...(existing.groupIds ?? []), ...groupIds])].map(Number),
    });
    return 'updated';
  }
  const name = String(row.name ?? '').trim();
  if (!name) return { code: 'empty-name', detail: '' };
  if (!phone) return { code: 'invalid-phone', detail: String(row.phone ?? '') };
  if (existing) return { code: 'duplicate', detail: phone };
  await store.add({ name, phone, groupIds: groupIds.map(Number), note: String(row.note ?? ''), updatedAt: now, createdAt: now });
  return 'added';
}

// Stores the rows ({row, name, phone, note, groupIds}) a batch per transaction; a row
// whose number is a contact already updates it when `update` is set (name, note, its
// groups added) and is refused as a duplicate otherwise. onBatch({done, total}) is
// called after each batch. Returns {added, updated, refused: [{row, code, detail}]}.
export async function importContacts(rows, { update = false, onBatch = null } = {}) {
  const db = await open();
  const result = { added: 0, updated: 0, refused: [] };
  for (let from = 0; from < rows.length; from += BATCH) {
    const tx = db.transaction(['contacts', 'meta'], 'readwrite');
    const store = tx.objectStore('contacts');
    const delta = newDelta();
    const now = Date.now();
    for (const row of rows.slice(from, from + BATCH)) {
      const outcome = await storeRow(store, row, row.groupIds ?? [], update, now);
      if (outcome === 'added') {
        result.added += 1;
        delta.contacts += 1;
      } else if (outcome === 'updated') result.updated += 1;
      else result.refused.push({ row: row.row, ...outcome });
    }
    await applyDelta(tx, delta);
    await tx.done;
    onBatch?.({ done: Math.min(rows.length, from + BATCH), total: rows.length });
  }
  return result;
}
