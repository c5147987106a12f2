// A backup read back into the store.
import { normalizePhone } from '../shared/phone.js';
import { DATA_STORES } from './schema.js';
import { open } from './connection.js';
import { newDelta, countMessage, applyDelta } from './counts.js';
import { newClientRef } from './messages.js';
import { INDEX_STORE, indexChanges } from './search-index.js';

const sameRecord = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const tally = () => ({ added: 0, updated: 0, skipped: 0 });

// Reads a backup's records into the store in one transaction. Groups are matched by
// name, contacts by phone number, messages by their client reference (a message keeps
// it for life; a new message under a taken id is added under a new one). A record's own id is kept when it is free, so a
// backup restored into an empty store is the same store again. Returns
// {groups, contacts, messages}, each {added, updated, skipped}.
export async function restoreRecords({ groups = [], contacts = [], messages = [] }) {
  const db = await open();
  const tx = db.transaction([...DATA_STORES, 'meta', INDEX_STORE], 'readwrite');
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
  const written = [];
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
        written.push(merged);
        report.messages.updated += 1;
        countMessage(delta, existing.status, -1);
        countMessage(delta, merged.status);
      }
      continue;
    }
    const id = await put(messageStore, incoming);
    written.push({ ...incoming, id });
    report.messages.added += 1;
    countMessage(delta, incoming.status);
  }
  await applyDelta(tx, delta);
  const indexed = await indexChanges(tx, written);
  await tx.done;
  indexed();
  return report;
}
