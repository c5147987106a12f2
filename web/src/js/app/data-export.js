// A screen's export bar and the files it saves through the shell.
import { h, toast } from './dom.js';
import { t, formatDate } from './i18n.js';
import * as files from './exports.js';
import { bridge, db, stamp } from './context.js';

// "ZIP" in a screen's bar holds that screen's data; the full backup is in the settings.
function exportButtons(what) {
  const kinds = [['json', t('exportJson')], ['csv', t('exportCsv')], ['xlsx', t('exportXlsx')], ['zip', t('exportZip')]];
  return h('div', { class: 'export-bar' }, h('span', { class: 'label' }, t('export')),
    kinds.map(([kind, label]) => h('button', { class: 'ghost small', dataset: { export: `${what}:${kind}` }, onclick: () => exportData(what, kind) }, label)));
}

// Exports are written as the screen shows them: headers and sheet names in the
// interface language, local times (Jalali in Persian), states in words.
function exportLabels() {
  return {
    header: (column) => t(`column_${column}`),
    date: (time) => formatDate(time),
    status: (status) => t(status),
    sheet: (what) => t(what === 'contacts' ? 'contacts' : 'messages'),
  };
}

async function exportData(what, kind) {
  const bytes = await files.buildExport(what, kind, await db.snapshot(), exportLabels());
  const name = `quorin-${what}-${stamp()}.${kind}`;
  if (!bridge.available()) return toast(t('noShell'), 'error');
  const saved = await bridge.saveFile(name, files.bytesToBase64(bytes));
  if (saved.ok) toast(t('saved', { name: saved.name }));
  else toast(t('notSaved'), 'error');
  return saved;
}

export { exportButtons };
