// Contacts read from a CSV file: the good rows are stored, the bad ones reported.
import { h } from './dom.js';
import { t } from './i18n.js';
import * as files from './exports.js';
import { db } from './context.js';
import { show } from './nav.js';

function dbErrorText(error, value = '') {
  if (error.code === 'empty-name') return t('errEmptyName');
  if (error.code === 'invalid-phone' && !String(error.detail || value || '').trim()) return t('errMissingPhone');
  if (error.code === 'invalid-phone') return t('errInvalidPhone', { value: error.detail || value });
  if (error.code === 'duplicate') return t('errDuplicate', { value: error.detail || value });
  return String(error.message || error);
}

async function importCsv(input) {
  const file = input.files?.[0];
  if (!file) return;
  const { text, encoding } = files.decodeCsv(new Uint8Array(await file.arrayBuffer()));
  input.value = '';
  const update = document.getElementById('csv-update')?.checked ?? false;
  const groupId = Number(document.getElementById('csv-group')?.value) || null;
  const report = await importContactsText(text, { update, groupId, onProgress: showImportProgress });
  await show('contacts');
  renderImportReport({ ...report, encoding });
}

// A large file takes a while: the rows stored so far, in the report's place.
function showImportProgress({ done, total }) {
  const report = document.getElementById('import-report');
  if (!report) return;
  report.hidden = false;
  let bar = report.querySelector('#import-progress');
  if (!bar) {
    bar = h('p', { id: 'import-progress', role: 'status' }, h('progress', { max: 1, value: 0 }), ' ', h('span'));
    report.replaceChildren(bar);
  }
  const progress = bar.querySelector('progress');
  progress.max = Math.max(1, total);
  progress.value = done;
  bar.querySelector('span').textContent = t('importProgress', { done, total });
}

// Adds the good rows, reports the bad ones; a row whose number is already a contact
// updates that contact when `update` is set (name, note, and its groups added) and is
// reported as a duplicate otherwise. The rows are stored a batch at a time;
// onProgress({done, total}) follows them. Returns {added, updated, errors: [{row, reason}]}.
export async function importContactsText(text, { update = false, groupId = null, onProgress = null } = {}) {
  const parsed = files.parseContactsCsv(text);
  const errors = parsed.errors.map((e) => ({ row: e.row, reason: e.value }));
  const groupIds = new Map((await db.listGroups()).map((g) => [g.name, g.id]));
  const rows = [];
  for (const row of parsed.rows) {
    try {
      const ids = groupId ? [groupId] : [];
      for (const name of row.groups) {
        if (!groupIds.has(name)) groupIds.set(name, await db.addGroup(name));
        ids.push(groupIds.get(name));
      }
      rows.push({ ...row, groupIds: ids });
    } catch (error) {
      errors.push({ row: row.row, reason: dbErrorText(error, row.phone) });
    }
  }
  onProgress?.({ done: 0, total: rows.length });
  const stored = await db.importContacts(rows, { update, onBatch: onProgress });
  for (const refused of stored.refused) errors.push({ row: refused.row, reason: dbErrorText(refused, refused.detail) });
  errors.sort((a, b) => a.row - b.row);
  return { added: stored.added, updated: stored.updated, errors };
}

function renderImportReport({ added, updated = 0, errors, encoding }) {
  const report = document.getElementById('import-report');
  report.hidden = false;
  // The DOM writes a null child as the text "null": only the parts there are.
  report.replaceChildren(...[
    h('p', { class: 'ok', id: 'import-done' }, t('importDone', { n: added }), updated ? ` ${t('importUpdated', { n: updated })}` : ''),
    encoding ? h('p', { id: 'import-encoding', class: 'hint', dataset: { encoding } }, t('importEncoding', { encoding })) : null,
    errors.length ? h('div', { class: 'bad' }, h('p', {}, t('importBad', { n: errors.length })),
      h('ul', {}, errors.map((e) => h('li', { dataset: { row: String(e.row) } }, t('rowError', { row: e.row, reason: e.reason }))))) : null,
  ].filter(Boolean));
}

export { dbErrorText, importCsv };
