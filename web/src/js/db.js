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
import { buildIndex, loadIndex, indexState } from './store/search-index.js';

// A while after the start, once the desk is idle, the search index is read into
// memory (after it is built, for a store upgraded from a schema without it), so that
// a search need not wait for it.
const INDEX_DELAY = 3000;
const buildSearchIndex = async () => buildIndex(await open());
const searchIndexState = async () => indexState(await open());
async function prepareSearch() {
  await buildSearchIndex();
  await loadIndex(await open());
}
const whenIdle = (work) => (window.requestIdleCallback ? window.requestIdleCallback(work, { timeout: 2000 }) : work());

// The desk opens the store as soon as this script runs: the page loads it before the
// larger scripts, so a first open, which creates the store, overlaps with reading
// them. The administrator page leaves the store alone.
if (document.body?.dataset.page !== 'admin') {
  open().then(() => setTimeout(() => whenIdle(() => prepareSearch().catch((error) => console.warn('search index not read', error))), INDEX_DELAY),
    () => { /* reported by the first reader */ });
}

window.Quorin = window.Quorin || {};
window.Quorin.db = {
  DB_NAME, DB_VERSION, DbError, open, listContacts, getContact, saveContact, deleteContact,
  findContactByPhone, listGroups, addGroup, deleteGroup, contactsInGroups, addMessage,
  updateMessage, updateMessages, messagesInState, addMany, listMessages, messagesByStatus, getMeta, setMeta, isEmpty, fillOnce, removeDemoData,
  hasDemoData, dashboardData, snapshot, destroy, storeCreated, addMessages, getMessages, settleLeftoverRun, countByStatus,
  messagesPage, eachBatch, restoreRecords, newClientRef, STATES, storedCounts, importContacts, buildSearchIndex,
  searchIndexState,
};
