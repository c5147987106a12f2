// The settings screen: the desk's settings, kept by the shell, and the opt-out list;
// unsaved changes are asked about before the screen is left.
import { h, toast, field, ask } from '../dom.js';
import { t, language } from '../i18n.js';
import { normalizePhone, splitPhoneList } from '../../shared/phone.js';
import { bridge, db, sms, state, setting, storeSetting } from '../context.js';
import { show } from '../nav.js';
import { refreshFrame, removeDemo } from '../frame.js';
import { backupNow, lastBackupLine, backupWarning } from '../backup.js';
import { loadOptOut } from '../lists.js';
import { printReceipt } from '../receipts.js';

let dirty = false; // the screen holds changes not saved yet

// Unsaved changes on the settings screen: leaving it (or redrawing it) asks first.
async function settingsLeaveAllowed() {
  if (!dirty || state.screen !== 'settings') return true;
  if (!(await ask(t('settingsUnsaved'), t('discardChanges'), t('stay')))) return false;
  dirty = false;
  return true;
}

async function draw() {
  const key = setting('smsApiKey');
  const [optOut, demoShown] = await Promise.all([loadOptOut(), db.hasDemoData()]);
  const input = (id, value, props = {}) => h('input', { id, value, ...props });
  const section = (title, ...children) => h('div', { class: 'card form' }, h('h2', {}, title), ...children);
  dirty = false;
  const markDirty = () => { dirty = true; };
  return h('div', { class: 'settings', oninput: markDirty, onchange: markDirty },
    section(t('general'),
      field(t('languageLabel'), h('select', { id: 'setting-lang' }, h('option', { value: 'fa', selected: language() === 'fa' }, 'فارسی'), h('option', { value: 'en', selected: language() === 'en' }, 'English'))),
      h('label', { class: 'check' }, h('input', { id: 'setting-dark', type: 'checkbox', checked: document.body.classList.contains('dark') }), t('darkMode')),
      field(t('systemNumber'), input('setting-system', setting('SystemNumber', '0'), { dir: 'ltr' }))),
    section(t('gateway'),
      field(t('apiKey'), input('setting-apikey', '', { type: 'password', autocomplete: 'off', dir: 'ltr' }),
        key ? t('apiKeyStored', { tail: key.slice(-4) }) : t('apiKeyNone')),
      field(t('gatewayUrl'), input('setting-gateway', setting('smsGatewayUrl'), { dir: 'ltr', placeholder: sms.DEFAULT_BASE })),
      field(t('rate'), input('setting-rate', setting('smsRate', '2'), { type: 'number', min: '0.1', max: '50', step: '0.1', dir: 'ltr' }))),
    section(t('printer'),
      field(t('thermalWidth'), input('setting-thermal-width', setting('thermalWidth', '70'), { type: 'number', dir: 'ltr' })),
      field(t('thermalPaddingTop'), input('setting-thermal-top', setting('thermalPaddingTop', '3'), { type: 'number', dir: 'ltr' })),
      field(t('thermalPaddingRight'), input('setting-thermal-right', setting('thermalPaddingRight', '2'), { type: 'number', dir: 'ltr' })),
      h('button', { id: 'print-test', type: 'button', class: 'ghost', onclick: () => printReceipt({ phone: '09120000000', name: '', text: t('appName'), status: 'delivered', createdAt: Date.now() }) }, t('testReceipt'))),
    section(t('backup'),
      field(t('backupFolder', { example: homeFolderExample() }), input('setting-backup-folder', setting('backupFolder'), { dir: 'ltr' })),
      h('label', { class: 'check' }, h('input', { id: 'setting-autobackup', type: 'checkbox', checked: setting('autobackup') !== 'cancel' }), t('autobackupOn')),
      lastBackupLine(),
      backupWarning(),
      h('div', { class: 'inline wrap' },
        h('button', { id: 'backup-now', type: 'button', class: 'ghost', onclick: backupNow }, t('backupNow')),
        h('button', { id: 'restore-open', type: 'button', class: 'ghost', onclick: () => show('restore') }, t('restoreOpen'))),
      demoShown ? h('button', { id: 'remove-demo', type: 'button', class: 'ghost danger', onclick: removeDemo }, t('removeDemo')) : null),
    section(t('optOut'),
      field(t('optOutHint'), h('textarea', { id: 'setting-optout', rows: 3, dir: 'ltr' }, [...optOut].join('\n')))),
    section(t('shell'),
      h('div', { class: 'inline wrap' },
        h('button', { id: 'shell-settings', type: 'button', class: 'ghost', onclick: () => bridge.openSettings() }, t('shellSettings')),
        h('button', { id: 'shell-maximize', type: 'button', class: 'ghost', onclick: () => bridge.maximize() }, t('maximize')),
        h('button', { id: 'shell-datetime', type: 'button', class: 'ghost', onclick: () => bridge.openDateTime() }, t('dateTime')),
        h('button', { id: 'shell-admin', type: 'button', class: 'ghost', onclick: () => bridge.superAdministrator() }, t('adminPage')),
        h('button', { id: 'shell-restart', type: 'button', class: 'ghost', onclick: () => bridge.restart() }, t('restart')))),
    h('div', { class: 'inline save-bar' }, h('button', { id: 'settings-save', type: 'button', onclick: saveSettings }, t('save'))));
}

async function saveSettings() {
  // Everything is read before the first wait: the screen may be left meanwhile.
  dirty = false;
  const value = (id) => document.getElementById(id).value.trim();
  storeSetting('uiLang', value('setting-lang'));
  storeSetting('DarkMode', document.getElementById('setting-dark').checked ? '1' : '0');
  storeSetting('SystemNumber', value('setting-system') || '0');
  if (value('setting-apikey')) storeSetting('smsApiKey', value('setting-apikey'));
  storeSetting('smsGatewayUrl', value('setting-gateway'));
  storeSetting('smsRate', value('setting-rate') || '2');
  storeSetting('thermalWidth', value('setting-thermal-width') || '70');
  storeSetting('thermalPaddingTop', value('setting-thermal-top') || '3');
  storeSetting('thermalPaddingRight', value('setting-thermal-right') || '2');
  storeSetting('backupFolder', value('setting-backup-folder'));
  storeSetting('autobackup', document.getElementById('setting-autobackup').checked ? 'on' : 'cancel');
  const optOut = splitPhoneList(document.getElementById('setting-optout').value).map(normalizePhone).filter(Boolean);
  await db.setMeta('optOut', [...new Set(optOut)]);
  await refreshFrame();
  toast(t('settingsSaved'));
}

// How this system writes the Documents folder of the user's home.
function homeFolderExample() {
  return /windows/i.test(navigator.userAgent) ? '%USERPROFILE%\\Documents' : '~/Documents';
}

// Drawn again (after a save, a change of look) it asks nothing.
export const settingsScreen = { draw, confirmLeave: (next) => next === 'settings' || settingsLeaveAllowed() };
