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
  const report = await importContactsText(text, { update, groupId });
  await show('contacts');
  renderImportReport({ ...report, encoding });
}

// Adds the good rows, reports the bad ones; a row whose number is already a contact
// updates that contact when `update` is set (name, note, and its groups added) and is
// reported as a duplicate otherwise. Returns {added, updated, errors: [{row, reason}]}.
export async function importContactsText(text, { update = false, groupId = null } = {}) {
  const parsed = files.parseContactsCsv(text);
  const errors = parsed.errors.map((e) => ({ row: e.row, reason: e.value }));
  let added = 0;
  let updated = 0;
  const groupIds = new Map((await db.listGroups()).map((g) => [g.name, g.id]));
  for (const row of parsed.rows) {
    try {
      const ids = groupId ? [groupId] : [];
      for (const name of row.groups) {
        if (!groupIds.has(name)) groupIds.set(name, await db.addGroup(name));
        ids.push(groupIds.get(name));
      }
      const existing = update ? await db.findContactByPhone(row.phone) : undefined;
      if (existing) {
        await db.saveContact({ ...existing, name: row.name || existing.name, note: row.note ?? existing.note, groupIds: [...new Set([...(existing.groupIds ?? []), ...ids])] });
        updated += 1;
      } else {
        await db.saveContact({ name: row.name, phone: row.phone, groupIds: ids, note: row.note ?? '' });
        added += 1;
      }
    } catch (error) {
      errors.push({ row: row.row, reason: dbErrorText(error, row.phone) });
    }
  }
  errors.sort((a, b) => a.row - b.row);
  return { added, updated, errors };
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
