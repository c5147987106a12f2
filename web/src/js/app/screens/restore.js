// The restore screen: a backup or an export read back into the store, with the
// settings it carries; offered at start when the store is empty where data was known.
import { h, field } from '../dom.js';
import { t, formatNumber } from '../i18n.js';
import * as files from '../exports.js';
import { db, seed, state, storeSetting, applyLook } from '../context.js';
import { show } from '../nav.js';
import { BACKUP_SETTINGS } from '../backup.js';

async function draw() {
  const input = h('input', { id: 'restore-file', type: 'file', accept: '.zip,.json,application/zip,application/json', onchange: () => restoreFrom(input) });
  return h('div', { class: 'restore card form' },
    state.restoreOffered ? h('p', { id: 'restore-offer', class: 'banner', role: 'status' }, t('restoreMissing')) : null,
    h('p', {}, t('restoreHint')),
    field(t('restoreChoose'), input),
    h('div', { id: 'restore-report', class: 'report', hidden: true, role: 'status' }),
    h('div', { class: 'inline wrap' },
      state.restoreOffered ? h('button', { id: 'restore-skip', type: 'button', class: 'ghost', onclick: startWithoutRestore }, t('restoreSkip')) : null,
      h('button', { id: 'restore-done', type: 'button', class: 'ghost', onclick: () => show('dashboard') }, t('dashboard'))));
}

async function startWithoutRestore() {
  state.restoreOffered = false;
  storeSetting('deskOrigin', window.location.origin);
  const demo = await seed.seedDemo(db).catch(() => null);
  if (demo) await demo.written.catch(() => {});
  await show('dashboard');
}

async function restoreFrom(input) {
  const file = input.files?.[0];
  if (!file) return;
  const data = files.readDeskFile(new Uint8Array(await file.arrayBuffer()));
  input.value = '';
  const report = document.getElementById('restore-report');
  report.hidden = false;
  if (!data) {
    report.replaceChildren(h('p', { class: 'error', id: 'restore-error' }, t('restoreBad', { name: file.name })));
    return;
  }
  const counts = await db.restoreRecords(data);
  const restoredSettings = restoreSettings(data.settings);
  if (Array.isArray(data.settings.templates)) await db.setMeta('templates', data.settings.templates);
  if (Array.isArray(data.settings.optOut)) await db.setMeta('optOut', data.settings.optOut);
  // The store holds the user's data now: no demo data, and this address is the one.
  if (!(await db.getMeta('demoSeeded'))) await db.setMeta('demoSeeded', 'skipped');
  state.restoreOffered = false;
  storeSetting('deskOrigin', window.location.origin);
  applyLook();
  const row = (kind) => h('tr', { dataset: { kind } }, h('th', {}, t(kind)),
    ['added', 'updated', 'skipped'].map((what) => h('td', { dataset: { what, n: String(counts[kind][what]) } }, formatNumber(counts[kind][what]))));
  report.replaceChildren(
    h('p', { class: 'ok', id: 'restore-done-note' }, t('restoreDone', { name: file.name })),
    h('table', { id: 'restore-table', class: 'table' },
      h('thead', {}, h('tr', {}, h('th', {}, ''), h('th', {}, t('added')), h('th', {}, t('updated')), h('th', {}, t('skipped')))),
      h('tbody', {}, ['groups', 'contacts', 'messages'].map(row))),
    h('p', { id: 'restore-settings' }, t('restoreSettings', { n: restoredSettings })));
  document.getElementById('demo-banner').hidden = !(await db.hasDemoData());
}

function restoreSettings(settings) {
  let n = 0;
  for (const name of BACKUP_SETTINGS) {
    if (typeof settings[name] === 'string' && settings[name] !== '') {
      storeSetting(name, settings[name]);
      n += 1;
    }
  }
  return n;
}

export const restoreScreen = { draw };
