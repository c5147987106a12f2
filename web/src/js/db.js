// Local storage of the desk: contacts, groups, messages and their delivery state in
// IndexedDB, with a schema version and the migrations that lead up to it (store/).
// This script gathers the store's operations under window.Quorin.db.
import { DB_NAME, DB_VERSION, STATES } from './store/schema.js';
import { open, storeCreated, destroy } from './store/connection.js';
import { storedCounts } from './store/counts.js';
import {
  DbError, listContacts, getContact, saveContact, deleteContact, findContactByPhone, listGroups, addGroup, deleteGroup,
  contactsInGroups,
} from './store/people.js';
import {
  newClientRef, addMessage, addMessages, getMessages, settleLeftoverRun, updateMessage, updateMessages, messagesInState,
  listMessages, messagesByStatus, countByStatus, messagesPage, eachBatch, addMany,
} from './store/messages.js';
import { getMeta, setMeta, isEmpty, fillOnce, dashboardData, removeDemoData, hasDemoData, snapshot } from './store/meta.js';
import { restoreRecords } from './store/restore.js';
import { importContacts } from './store/import.js';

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
  messagesPage, eachBatch, restoreRecords, newClientRef, STATES, storedCounts, importContacts,
};
