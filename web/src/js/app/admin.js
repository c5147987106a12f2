// The administrator page: the shell's stored settings through getreg/setreg, the
// switch list through showswitches, the settings window and a restart.
import { h, toast } from './dom.js';

// Settings the shell and the desk know by name; anything else found in local storage
// (the shell copied every stored value there on "load") is listed too.
const KNOWN = [
  'APPLICATIONTITLE', 'Layout', 'FullScreen', 'WindowZoom', 'WindowWidth', 'WindowHeight', 'port', 'cansetport',
  'autobackup', 'SystemNumber', 'DarkMode', 'thermalWidth', 'thermalPaddingTop', 'thermalPaddingRight',
  'uiLang', 'smsGatewayUrl', 'smsRate', 'backupFolder',
];
const SECRET = new Set(['smsApiKey']);
const HIDDEN = new Set(['/>']);

function storedNames() {
  const names = new Set(KNOWN);
  for (let i = 0; i < localStorage.length; i += 1) {
    const name = localStorage.key(i);
    if (name && !HIDDEN.has(name) && !SECRET.has(name)) names.add(name);
  }
  return [...names];
}

export async function startAdmin({ bridge, t }) {
  const root = document.getElementById('app');
  const body = h('tbody');
  const rows = [];
  for (const name of storedNames()) {
    const value = h('input', { class: 'admin-value', dir: 'ltr', value: bridge.setting(name, '') });
    const row = h('tr', { dataset: { name } }, h('td', { dir: 'ltr' }, name), h('td', {}, value),
      h('td', {}, h('button', { class: 'ghost small admin-save', onclick: () => {
        if (bridge.setreg(name, value.value)) toast(`${name} ✓`);
      } }, t('save'))));
    row.valueInput = value;
    rows.push(row);
  }
  body.append(...rows);
  const newName = h('input', { id: 'admin-new-name', dir: 'ltr', placeholder: 'name' });
  const newValue = h('input', { id: 'admin-new-value', dir: 'ltr', placeholder: 'value' });
  const switches = h('pre', { id: 'admin-switches-text', class: 'switches' });

  async function reread() {
    for (const row of rows) row.valueInput.value = await bridge.getreg(row.dataset.name);
    root.dataset.reread = '1';
  }

  root.replaceChildren(h('div', { class: 'admin' },
    h('header', { class: 'topbar' }, h('h1', {}, `${t('adminPage')} — ${t('appName')}`),
      h('a', { id: 'admin-back', class: 'button ghost', href: `index.html${window.location.search}` }, t('dashboard'))),
    h('div', { class: 'card' },
      h('div', { class: 'inline wrap' },
        h('button', { id: 'admin-reread', class: 'ghost', onclick: reread }, '↻ getreg'),
        h('button', { id: 'admin-switches', class: 'ghost', onclick: async () => { switches.textContent = await bridge.showSwitches(); } }, 'showswitches'),
        h('button', { id: 'admin-settings', class: 'ghost', onclick: () => bridge.openSettings() }, t('shellSettings')),
        h('button', { id: 'admin-restart', class: 'ghost danger', onclick: () => bridge.restart() }, t('restart'))),
      switches),
    h('div', { class: 'card' }, h('table', { id: 'admin-table', class: 'table' }, body),
      h('div', { class: 'inline' }, newName, newValue, h('button', { id: 'admin-add', onclick: () => {
        if (bridge.setreg(newName.value.trim(), newValue.value)) toast(`${newName.value.trim()} ✓`);
      } }, t('add'))))));
  document.body.dataset.ready = '1';
}
