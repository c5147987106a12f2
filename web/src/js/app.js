// The SMS desk: splash, navigation and the screens (dashboard, contacts, compose,
// history, settings), exports, thermal receipts, About, exit with backup, and the
// administrator page. The bridge, storage and gateway live in their own scripts and
// meet here through window.Quorin.
import { h, toast, field } from './app/dom.js';
import { t, setLanguage, language, formatNumber, formatDate, formatDay } from './app/i18n.js';
import * as files from './app/exports.js';
import { normalizePhone, splitPhoneList } from './shared/phone.js';
import { startAdmin } from './app/admin.js';

const { bridge, db, sms, seed } = window.Quorin;

const SCREENS = ['dashboard', 'contacts', 'compose', 'history', 'settings'];
export const DEFAULT_LOGO_DELAY = 1500;
const DAY = 24 * 60 * 60 * 1000;
const state = { screen: 'dashboard', charts: [], editing: null, sending: null, stop: false, token: null, backupSent: false, demoWriting: null };

// ---- settings (copied into localStorage by "load", written back through "setreg") ----
const setting = (name, fallback = '') => bridge.setting(name, fallback).trim() || fallback;
// The shell ignores an empty value, so a blank stands for "cleared".
const storeSetting = (name, value) => bridge.setreg(name, String(value ?? '').trim() === '' ? ' ' : String(value).trim());
const numberSetting = (name, fallback) => {
  const value = Number(setting(name, String(fallback)));
  return Number.isFinite(value) ? value : fallback;
};

// The last "&logodelay=" of the address wins; 500 to 9999 ms, otherwise the default.
export function logoDelay(text) {
  const value = /^\d+$/.test(String(text ?? '').trim()) ? Number(text) : NaN;
  return value >= 500 && value <= 9999 ? value : DEFAULT_LOGO_DELAY;
}

function applyLook() {
  setLanguage(setting('uiLang', 'fa'));
  document.body.classList.toggle('dark', setting('DarkMode', '0') === '1');
  document.title = t('appName');
}

// ---- start ----
async function start() {
  const startedAt = performance.now();
  const query = bridge.startQuery();
  const delay = logoDelay(query.logodelay);
  state.query = query;
  performance.mark('quorin-start');
  const admin = document.body.dataset.page === 'admin';
  // The store opens (and on the first run takes the demo data) while the shell copies
  // the settings over.
  const stored = admin ? null : seed.seedDemo(db).catch((error) => {
    console.warn('demo data not added', error);
    return null;
  });
  if (bridge.available()) await bridge.load();
  performance.mark('quorin-loaded');
  applyLook();
  if (admin) {
    hideSplash(startedAt, delay);
    await startAdmin({ bridge, t, query });
    return;
  }
  const demo = await stored;
  if (demo) watchDemoWrite(demo);
  performance.mark('quorin-stored');
  const last = setting('lastScreen', 'dashboard');
  state.screen = SCREENS.includes(last) ? last : 'dashboard';
  buildFrame();
  await show(state.screen);
  performance.mark('quorin-ready');
  document.body.dataset.ready = '1';
  hideSplash(startedAt, delay);
  bridge.confirmToken(query.token).then((ok) => { state.token = ok; });
  window.addEventListener('beforeunload', backupOnLeave);
}

// The first run's demo data is shown while the store still commits it: the records
// are what the store holds once written. Other screens read the store, whose reads
// wait for that write. Should it fail, the screen is drawn again from the store.
function watchDemoWrite({ records, written }) {
  state.demoWriting = records;
  written.then(() => {
    state.demoWriting = null;
  }, (error) => {
    state.demoWriting = null;
    console.warn('demo data not added', error);
    if (document.getElementById('view')) show(state.screen);
  });
}

function hideSplash(startedAt, delay) {
  const splash = document.getElementById('splash');
  if (!splash) return;
  const left = Math.max(0, delay - (performance.now() - startedAt));
  setTimeout(() => {
    splash.classList.add('gone');
    splash.setAttribute('aria-hidden', 'true');
    document.body.dataset.splash = 'done';
  }, left);
}

// ---- frame and navigation ----
function buildFrame() {
  const root = document.getElementById('app');
  root.replaceChildren(
    h('aside', { class: 'nav' },
      h('div', { class: 'brand' }, h('img', { src: 'imgs/logo.png', alt: '' }), h('span', { id: 'brand-name' }, t('appName'))),
      SCREENS.map((name) => h('button', { class: 'nav-item', dataset: { screen: name }, onclick: () => show(name) }, t(name))),
      h('div', { class: 'spacer' }),
      h('button', { id: 'about-open', class: 'nav-item', onclick: openAbout }, t('about')),
      h('button', { id: 'exit', class: 'nav-item danger', onclick: exitApp }, t('exit'))),
    h('div', { class: 'main' },
      h('header', { class: 'topbar' },
        h('h1', { id: 'screen-title' }),
        h('div', { class: 'top-actions' },
          h('button', { id: 'lang-toggle', class: 'ghost', onclick: toggleLanguage }, t('language')),
          h('button', { id: 'theme-toggle', class: 'ghost', onclick: toggleDark },
            document.body.classList.contains('dark') ? t('lightMode') : t('darkMode')))),
      h('div', { id: 'demo-banner', class: 'banner', hidden: true },
        h('span', {}, t('demoBanner')), h('button', { class: 'link', onclick: removeDemo }, t('removeDemo'))),
      h('section', { id: 'view', tabindex: '-1' })));
}

async function show(name) {
  state.screen = name;
  if (setting('lastScreen') !== name) storeSetting('lastScreen', name);
  for (const chart of state.charts) chart.destroy();
  state.charts = [];
  document.querySelectorAll('.nav-item[data-screen]').forEach((b) => b.classList.toggle('active', b.dataset.screen === name));
  document.getElementById('screen-title').textContent = t(name);
  const view = document.getElementById('view');
  view.dataset.screen = name;
  const screen = { dashboard: dashboardScreen, contacts: contactsScreen, compose: composeScreen, history: historyScreen, settings: settingsScreen }[name];
  // A screen gives its element, or {node, demo, attached} when it knows about demo
  // data itself and has work (charts) that needs the element in the page.
  const demoCheck = name === 'dashboard' ? null : db.hasDemoData();
  const built = await screen();
  const { node, demo, attached } = built instanceof Node ? { node: built, demo: await demoCheck } : built;
  // Banner, screen and charts change in one task, so the next frame shows them together.
  document.getElementById('demo-banner').hidden = !demo;
  view.replaceChildren(node);
  attached?.();
  // Counts finished renders (the frame and its view are rebuilt on a change of look,
  // the body stays), so that a test can wait for the new screen, not the old one.
  document.body.dataset.renders = String(Number(document.body.dataset.renders ?? 0) + 1);
}

function refreshFrame() {
  applyLook();
  buildFrame();
  return show(state.screen);
}

function toggleLanguage() {
  storeSetting('uiLang', language() === 'fa' ? 'en' : 'fa');
  return refreshFrame();
}

function toggleDark() {
  storeSetting('DarkMode', document.body.classList.contains('dark') ? '0' : '1');
  return refreshFrame();
}

async function removeDemo() {
  const removed = await db.removeDemoData();
  toast(t('demoRemoved', { n: removed }));
  await show(state.screen);
}

const demoTag = (record) => (record.demo ? h('span', { class: 'tag demo' }, t('demo')) : null);
const statusBadge = (status) => h('span', { class: `badge status-${status}` }, t(status));

// ---- dashboard ----
function dayStart(time) {
  const d = new Date(time);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function demoDashboardData({ contacts, messages }) {
  return { contactCount: contacts.length, messages, demo: true };
}

async function dashboardScreen() {
  const { contactCount, messages, demo } = state.demoWriting ? demoDashboardData(state.demoWriting) : await db.dashboardData();
  const today = dayStart(Date.now());
  const counts = { delivered: 0, sent: 0, queued: 0, pending: 0, failed: 0 };
  for (const m of messages) counts[m.status] = (counts[m.status] ?? 0) + 1;
  const finished = counts.delivered + counts.failed + counts.sent + counts.queued;
  const ratio = finished ? Math.round((counts.delivered / finished) * 100) : 0;
  const days = Array.from({ length: 14 }, (_, i) => today - (13 - i) * DAY);
  const perDay = days.map((start) => messages.filter((m) => m.createdAt >= start && m.createdAt < start + DAY).length);

  const stat = (id, label, value) => h('div', { class: 'card stat' }, h('span', { class: 'label' }, label), h('strong', { id }, value));
  const page = h('div', { class: 'dashboard' },
    h('div', { class: 'stats' },
      stat('stat-contacts', t('statContacts'), formatNumber(contactCount)),
      stat('stat-today', t('statToday'), formatNumber(perDay[13])),
      stat('stat-ratio', t('statRatio'), `${formatNumber(ratio)}٪`.replace('٪', language() === 'fa' ? '٪' : '%')),
      stat('stat-failed', t('statFailed'), formatNumber(counts.failed))),
    h('div', { class: 'charts' },
      h('div', { class: 'card chart' }, h('h2', {}, t('chartPerDay')), h('div', { class: 'canvas-box' }, h('canvas', { id: 'chart-per-day' }))),
      h('div', { class: 'card chart' }, h('h2', {}, t('chartRatio')), h('div', { class: 'canvas-box' }, h('canvas', { id: 'chart-ratio' })))));

  return { node: page, demo, attached: () => drawCharts(page, days, perDay, counts) };
}

function drawCharts(page, days, perDay, counts) {
  if (typeof window.Chart !== 'function' || !page.isConnected) return;
  const dark = document.body.classList.contains('dark');
  const text = dark ? '#e5e7f0' : '#333a4d';
  const grid = dark ? 'rgba(255,255,255,0.1)' : 'rgba(0,0,0,0.08)';
  window.Chart.defaults.font.family = 'Samim, system-ui, sans-serif';
  window.Chart.defaults.color = text;
  const rtl = language() === 'fa';
  window.Chart.defaults.locale = rtl ? 'fa-IR' : 'en-US';
  state.charts.push(new window.Chart(page.querySelector('#chart-per-day'), {
    type: 'bar',
    data: { labels: days.map(formatDay), datasets: [{ label: t('chartPerDay'), data: perDay, backgroundColor: '#667eea', borderRadius: 4 }] },
    options: {
      animation: false, maintainAspectRatio: false, plugins: { legend: { display: false } },
      scales: { x: { reverse: rtl, grid: { color: grid } }, y: { beginAtZero: true, ticks: { precision: 0 }, grid: { color: grid }, position: rtl ? 'right' : 'left' } },
    },
  }));
  const states = ['delivered', 'sent', 'queued', 'failed'];
  state.charts.push(new window.Chart(page.querySelector('#chart-ratio'), {
    type: 'doughnut',
    data: { labels: states.map((s) => t(s)), datasets: [{ data: states.map((s) => counts[s] ?? 0), backgroundColor: ['#22a06b', '#667eea', '#f5a524', '#e5484d'] }] },
    options: { animation: false, maintainAspectRatio: false, plugins: { legend: { position: 'bottom', rtl } } },
  }));
  page.dataset.charts = 'drawn';
}

// ---- exports ----
function exportButtons(what) {
  const kinds = [['json', t('exportJson')], ['csv', t('exportCsv')], ['xlsx', t('exportXlsx')], ['zip', t('exportZip')]];
  return h('div', { class: 'export-bar' }, h('span', { class: 'label' }, t('export')),
    kinds.map(([kind, label]) => h('button', { class: 'ghost small', dataset: { export: `${what}:${kind}` }, onclick: () => exportData(what, kind) }, label)));
}

function stamp() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}`;
}

async function exportData(what, kind) {
  const bytes = await files.buildExport(what, kind, await db.snapshot());
  const name = `quorin-${kind === 'zip' ? 'backup' : what}-${stamp()}.${kind}`;
  if (!bridge.available()) return toast(t('noShell'), 'error');
  const saved = await bridge.saveFile(name, files.bytesToBase64(bytes));
  if (saved.ok) toast(t('saved', { name: saved.name }));
  else toast(t('notSaved'), 'error');
  return saved;
}

// ---- contacts ----
async function contactsScreen() {
  const [contacts, groups] = await Promise.all([db.listContacts(), db.listGroups()]);
  const groupName = new Map(groups.map((g) => [g.id, g.name]));
  const search = h('input', { id: 'contact-search', type: 'search', placeholder: t('search'), oninput: filter });
  const groupFilter = h('select', { id: 'group-filter', onchange: filter },
    h('option', { value: '' }, t('allGroups')), groups.map((g) => h('option', { value: String(g.id) }, g.name)));
  const csvInput = h('input', { id: 'csv-input', type: 'file', accept: '.csv,text/csv', hidden: true, onchange: () => importCsv(csvInput) });
  const body = h('tbody');
  const rows = contacts.map((c) => {
    const row = h('tr', { dataset: { id: String(c.id) } },
      h('td', {}, c.name, ' ', demoTag(c)),
      h('td', { class: 'phone', dir: 'ltr' }, c.phone),
      h('td', {}, (c.groupIds ?? []).map((id) => groupName.get(id)).filter(Boolean).map((n) => h('span', { class: 'tag' }, n))),
      h('td', { class: 'row-actions' },
        h('button', { class: 'ghost small edit', onclick: () => editContact(c) }, t('edit')),
        h('button', { class: 'ghost small danger delete', onclick: () => removeContact(c) }, t('delete'))));
    row.searchText = `${c.name} ${c.phone}`.toLowerCase();
    row.groupIds = c.groupIds ?? [];
    return row;
  });
  body.append(...rows);
  function filter() {
    const needle = normalizeSearch(search.value);
    const group = Number(groupFilter.value);
    for (const row of rows) row.hidden = !(row.searchText.includes(needle) && (!group || row.groupIds.includes(group)));
  }

  const groupInput = h('input', { id: 'group-name', placeholder: t('groupName') });
  return h('div', { class: 'contacts' },
    h('div', { class: 'toolbar' }, search, groupFilter,
      h('button', { id: 'contact-new', onclick: () => editContact(null) }, t('newContact')),
      h('button', { id: 'csv-import', class: 'ghost', onclick: () => csvInput.click() }, t('importCsv')), csvInput),
    h('div', { id: 'import-report', class: 'report', hidden: true }),
    contactForm(groups),
    h('div', { class: 'card groups' }, h('h2', {}, t('groups')),
      h('div', { class: 'chips' }, groups.map((g) => h('span', { class: 'chip', dataset: { group: String(g.id) } }, g.name, ' ', demoTag(g),
        h('button', { class: 'chip-remove', title: t('delete'), onclick: async () => { await db.deleteGroup(g.id); await show('contacts'); } }, '×')))),
      h('div', { class: 'inline' }, groupInput, h('button', { id: 'group-add', class: 'ghost', onclick: async () => {
        if (!groupInput.value.trim()) return;
        await db.addGroup(groupInput.value);
        await show('contacts');
      } }, t('addGroup')))),
    h('div', { class: 'card' },
      contacts.length ? h('table', { id: 'contacts-table', class: 'table' },
        h('thead', {}, h('tr', {}, h('th', {}, t('name')), h('th', {}, t('phone')), h('th', {}, t('groups')), h('th', {}, t('actions')))), body)
        : h('p', { class: 'empty' }, t('noContacts'))),
    exportButtons('contacts'));
}

function normalizeSearch(text) {
  return String(text).toLowerCase().replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x06f0)).trim();
}

function contactForm(groups) {
  return h('form', { id: 'contact-form', class: 'card form', hidden: true, onsubmit: saveContactForm },
    h('h2', { id: 'contact-form-title' }),
    field(t('name'), h('input', { id: 'contact-name', name: 'name', autocomplete: 'off' })),
    field(t('phone'), h('input', { id: 'contact-phone', name: 'phone', dir: 'ltr', inputmode: 'tel', autocomplete: 'off' })),
    h('div', { class: 'checks' }, groups.map((g) => h('label', {}, h('input', { type: 'checkbox', class: 'contact-group', value: String(g.id) }), g.name))),
    h('p', { id: 'contact-error', class: 'error', role: 'alert' }),
    h('div', { class: 'inline' }, h('button', { id: 'contact-save', type: 'submit' }, t('save')),
      h('button', { type: 'button', class: 'ghost', onclick: () => { document.getElementById('contact-form').hidden = true; } }, t('cancel'))));
}

function editContact(contact) {
  state.editing = contact;
  const form = document.getElementById('contact-form');
  form.hidden = false;
  form.querySelector('#contact-form-title').textContent = contact ? t('editContact') : t('newContact');
  form.querySelector('#contact-name').value = contact?.name ?? '';
  form.querySelector('#contact-phone').value = contact?.phone ?? '';
  form.querySelector('#contact-error').textContent = '';
  form.querySelectorAll('.contact-group').forEach((box) => { box.checked = (contact?.groupIds ?? []).includes(Number(box.value)); });
  form.querySelector('#contact-name').focus();
}

function dbErrorText(error, value = '') {
  if (error.code === 'empty-name') return t('errEmptyName');
  if (error.code === 'invalid-phone') return t('errInvalidPhone', { value: error.detail || value });
  if (error.code === 'duplicate') return t('errDuplicate', { value: error.detail || value });
  return String(error.message || error);
}

async function saveContactForm(event) {
  event.preventDefault();
  const form = event.currentTarget;
  const input = {
    id: state.editing?.id,
    name: form.querySelector('#contact-name').value,
    phone: form.querySelector('#contact-phone').value,
    groupIds: [...form.querySelectorAll('.contact-group:checked')].map((box) => Number(box.value)),
    note: state.editing?.note,
  };
  try {
    await db.saveContact(input);
    state.editing = null;
    await show('contacts');
  } catch (error) {
    form.querySelector('#contact-error').textContent = dbErrorText(error, input.phone);
  }
}

async function removeContact(contact) {
  if (!window.confirm(t('confirmDelete', { name: contact.name }))) return;
  await db.deleteContact(contact.id);
  await show('contacts');
}

async function importCsv(input) {
  const file = input.files?.[0];
  if (!file) return;
  const text = await file.text();
  input.value = '';
  const report = await importContactsText(text);
  await show('contacts');
  renderImportReport(report);
}

// Adds the good rows, reports the bad ones; returns {added, errors: [{row, reason}]}.
export async function importContactsText(text) {
  const parsed = files.parseContactsCsv(text);
  const errors = parsed.errors.map((e) => ({ row: e.row, reason: e.value }));
  let added = 0;
  const groupIds = new Map((await db.listGroups()).map((g) => [g.name, g.id]));
  for (const row of parsed.rows) {
    try {
      const ids = [];
      for (const name of row.groups) {
        if (!groupIds.has(name)) groupIds.set(name, await db.addGroup(name));
        ids.push(groupIds.get(name));
      }
      await db.saveContact({ name: row.name, phone: row.phone, groupIds: ids });
      added += 1;
    } catch (error) {
      errors.push({ row: row.row, reason: dbErrorText(error, row.phone) });
    }
  }
  errors.sort((a, b) => a.row - b.row);
  return { added, errors };
}

function renderImportReport({ added, errors }) {
  const report = document.getElementById('import-report');
  report.hidden = false;
  report.replaceChildren(
    h('p', { class: 'ok' }, t('importDone', { n: added })),
    errors.length ? h('div', { class: 'bad' }, h('p', {}, t('importBad', { n: errors.length })),
      h('ul', {}, errors.map((e) => h('li', { dataset: { row: String(e.row) } }, t('rowError', { row: e.row, reason: e.reason }))))) : null);
}

// ---- compose and send ----
async function composeScreen() {
  const groups = await db.listGroups();
  const text = h('textarea', { id: 'compose-text', rows: 6, oninput: updateCounter });
  const counter = h('p', { id: 'compose-counter', class: 'counter', 'aria-live': 'polite' });
  function updateCounter() {
    const count = sms.countParts(text.value);
    const limit = sms.LIMITS[count.encoding];
    counter.textContent = t('counter', { chars: count.characters, parts: count.parts, encoding: count.encoding, single: limit.single, multi: limit.multi, remaining: count.remaining });
    counter.dataset.parts = String(count.parts);
    counter.dataset.encoding = count.encoding;
    counter.classList.toggle('over', count.parts > sms.MAX_PARTS);
  }
  updateCounter();
  return h('form', { class: 'compose card form', id: 'compose-form', onsubmit: (e) => { e.preventDefault(); sendFromForm(); } },
    field(t('to'), h('textarea', { id: 'compose-to', rows: 2, dir: 'ltr' }), t('toHint')),
    groups.length ? h('div', { class: 'checks' }, h('span', { class: 'label' }, t('orGroups')),
      groups.map((g) => h('label', {}, h('input', { type: 'checkbox', class: 'compose-group', value: String(g.id) }), g.name))) : null,
    field(t('text'), text), counter,
    h('ul', { id: 'compose-errors', class: 'error', role: 'alert' }),
    h('div', { class: 'inline' }, h('button', { id: 'compose-send', type: 'submit' }, t('send'))),
    h('div', { id: 'send-progress', class: 'progress', hidden: true },
      h('progress', { id: 'send-bar', max: 1, value: 0 }), h('span', { id: 'send-label' }),
      h('button', { id: 'send-stop', type: 'button', class: 'ghost small', onclick: () => { state.stop = true; } }, t('stop'))),
    h('div', { id: 'send-result', role: 'status' }));
}

// Checks the form; returns {errors, recipients, text}.
export async function validateCompose(toText, groupIds, text) {
  const errors = [];
  const bad = [];
  const recipients = new Map();
  for (const entry of splitPhoneList(toText)) {
    const phone = normalizePhone(entry);
    if (phone) recipients.set(phone, { phone, name: (await db.findContactByPhone(phone))?.name ?? '' });
    else bad.push(entry);
  }
  for (const contact of await db.contactsInGroups(groupIds)) {
    if (!recipients.has(contact.phone)) recipients.set(contact.phone, { phone: contact.phone, name: contact.name, contactId: contact.id });
  }
  if (bad.length) errors.push(t('errBadNumbers', { list: bad.join('، ') }));
  if (!recipients.size && !bad.length) errors.push(t('errNoRecipients'));
  const count = sms.countParts(text);
  if (!text.trim()) errors.push(t('errEmptyText'));
  else if (count.parts > sms.MAX_PARTS) errors.push(t('errTooLong', { max: sms.MAX_PARTS }));
  if (!setting('smsApiKey')) errors.push(t('errNoKey'));
  return { errors, recipients: [...recipients.values()], text, count };
}

function errorText(result) {
  switch (result.error) {
    case 'unreachable': return t('errUnreachable');
    case 'unauthorized': return t('errUnauthorized');
    case 'server': return t('errServer', { status: result.status });
    case 'rate-limited': return t('errRateLimited');
    case 'no-key': return t('errNoKey');
    case 'bad-answer': return t('errBadAnswer');
    default: return t('errRejected', { status: result.status, message: result.message || '' });
  }
}

async function sendFromForm() {
  if (state.sending) return;
  const form = document.getElementById('compose-form');
  const groupIds = [...form.querySelectorAll('.compose-group:checked')].map((box) => Number(box.value));
  const check = await validateCompose(form.querySelector('#compose-to').value, groupIds, form.querySelector('#compose-text').value);
  const errorList = form.querySelector('#compose-errors');
  errorList.replaceChildren(...check.errors.map((e) => h('li', {}, e)));
  const result = form.querySelector('#send-result');
  result.replaceChildren();
  if (check.errors.length) return;
  const progress = form.querySelector('#send-progress');
  const bar = form.querySelector('#send-bar');
  const label = form.querySelector('#send-label');
  progress.hidden = false;
  bar.max = check.recipients.length;
  bar.value = 0;
  label.textContent = t('sending', { done: 0, total: check.recipients.length });
  form.querySelector('#compose-send').disabled = true;
  state.stop = false;
  state.sending = true;

  const items = [];
  for (const r of check.recipients) {
    const id = await db.addMessage({ phone: r.phone, name: r.name, contactId: r.contactId, text: check.text, parts: check.count.parts, encoding: check.count.encoding });
    items.push({ to: r.phone, text: check.text, from: setting('SystemNumber', ''), reference: id, id });
  }
  const firstError = { value: null };
  const summary = await sms.sendBulk(items, {
    apiKey: setting('smsApiKey'),
    ratePerSecond: numberSetting('smsRate', 2),
    shouldStop: () => state.stop,
    onProgress: async ({ index, total, item, result: answer }) => {
      await db.updateMessage(item.id, answer.ok
        ? { status: answer.state, gatewayId: answer.gatewayId, sentAt: Date.now(), error: '' }
        : { status: 'failed', error: answer.error, httpStatus: answer.status, sentAt: Date.now() });
      if (!answer.ok && !firstError.value) firstError.value = answer;
      bar.value = index + 1;
      label.textContent = t('sending', { done: index + 1, total });
    },
  });
  // Messages never attempted (stopped) are marked failed so they can be resent.
  for (const item of items.slice(summary.sent + summary.failed)) await db.updateMessage(item.id, { status: 'failed', error: 'not-sent' });
  state.sending = false;
  form.querySelector('#compose-send').disabled = false;
  progress.hidden = true;
  const lines = [h('p', { class: summary.failed ? 'warn' : 'ok', id: 'send-summary' }, t('sendDone', { sent: summary.sent, failed: summary.failed }))];
  if (firstError.value) lines.push(h('p', { class: 'error', id: 'send-error', dataset: { error: firstError.value.error } }, errorText(firstError.value)));
  if (summary.skipped) lines.push(h('p', { class: 'warn' }, t('sendStopped', { skipped: summary.skipped })));
  result.replaceChildren(...lines);
  if (firstError.value) toast(errorText(firstError.value), 'error');
}

// ---- history ----
async function historyScreen() {
  const messages = await db.listMessages();
  const search = h('input', { id: 'history-search', type: 'search', placeholder: t('search'), oninput: filter });
  const status = h('select', { id: 'history-status', onchange: filter }, h('option', { value: '' }, t('allStatuses')),
    ['delivered', 'sent', 'queued', 'pending', 'failed'].map((s) => h('option', { value: s }, t(s))));
  const rows = messages.map((m) => {
    const row = h('tr', { dataset: { id: String(m.id), status: m.status } },
      h('td', { class: 'nowrap' }, formatDate(m.createdAt)),
      h('td', {}, m.name || '', m.name ? h('br') : null, h('span', { class: 'phone', dir: 'ltr' }, m.phone)),
      h('td', { class: 'text' }, m.text, ' ', demoTag(m)),
      h('td', {}, statusBadge(m.status)),
      h('td', { class: 'row-actions' },
        h('button', { class: 'ghost small receipt', onclick: () => printReceipt(m) }, t('receipt')),
        m.status === 'failed' ? h('button', { class: 'ghost small resend', onclick: () => resend(m) }, t('resend')) : null));
    row.searchText = `${m.name ?? ''} ${m.phone} ${m.text}`.toLowerCase();
    return row;
  });
  function filter() {
    const needle = normalizeSearch(search.value);
    for (const row of rows) row.hidden = !(row.searchText.includes(needle) && (!status.value || row.dataset.status === status.value));
  }
  return h('div', { class: 'history' },
    h('div', { class: 'toolbar' }, search, status, h('button', { id: 'history-refresh', class: 'ghost', onclick: refreshDelivery }, t('refreshStatus'))),
    h('div', { class: 'card' }, messages.length
      ? h('table', { id: 'history-table', class: 'table' },
        h('thead', {}, h('tr', {}, h('th', {}, t('date')), h('th', {}, t('phone')), h('th', {}, t('text')), h('th', {}, t('status')), h('th', {}, ''))),
        h('tbody', {}, rows))
      : h('p', { class: 'empty' }, t('noMessages'))),
    exportButtons('history'));
}

async function refreshDelivery() {
  const open = [...(await db.messagesByStatus('sent')), ...(await db.messagesByStatus('queued'))].filter((m) => m.gatewayId && !m.demo);
  const answer = await sms.checkStatus(open.map((m) => m.gatewayId), setting('smsApiKey'));
  if (!answer.ok) return toast(errorText(answer), 'error');
  let changed = 0;
  for (const m of open) {
    const next = answer.states.get(m.gatewayId);
    if (next && next !== m.status) {
      await db.updateMessage(m.id, { status: next });
      changed += 1;
    }
  }
  toast(t('statusUpdated', { n: changed }));
  return show('history');
}

async function resend(message) {
  await show('compose');
  document.getElementById('compose-to').value = message.phone;
  const text = document.getElementById('compose-text');
  text.value = message.text;
  text.dispatchEvent(new Event('input'));
}

// ---- thermal receipt ----
export function receiptLayout() {
  const clamp = (value, low, high, fallback) => (Number.isFinite(value) && value >= low && value <= high ? value : fallback);
  return {
    width: clamp(numberSetting('thermalWidth', 70), 20, 120, 70),
    top: clamp(numberSetting('thermalPaddingTop', 3), 0, 50, 3),
    right: clamp(numberSetting('thermalPaddingRight', 2), 0, 50, 2),
  };
}

function printReceipt(message) {
  const layout = receiptLayout();
  const receipt = document.getElementById('receipt');
  receipt.style.setProperty('--thermal-width', `${layout.width}mm`);
  receipt.style.setProperty('--thermal-top', `${layout.top}mm`);
  receipt.style.setProperty('--thermal-right', `${layout.right}mm`);
  receipt.replaceChildren(
    h('h3', {}, t('receiptTitle')),
    h('p', {}, `${t('receiptSystem')}: ${setting('SystemNumber', '0')}`),
    h('p', {}, formatDate(message.createdAt ?? Date.now())),
    h('p', {}, `${t('receiptTo')}: `, h('span', { dir: 'ltr' }, message.phone), message.name ? ` (${message.name})` : ''),
    h('p', {}, `${t('receiptStatus')}: ${t(message.status)}`),
    h('hr'),
    h('p', { class: 'receipt-text' }, message.text));
  let page = document.getElementById('receipt-page');
  if (!page) {
    page = h('style', { id: 'receipt-page' });
    document.head.append(page);
  }
  page.textContent = `@page { size: ${layout.width}mm auto; margin: 0; }`;
  document.body.classList.add('print-receipt');
  const done = () => document.body.classList.remove('print-receipt');
  window.addEventListener('afterprint', done, { once: true });
  window.print();
  setTimeout(done, 1000);
}

// ---- settings ----
async function settingsScreen() {
  const key = setting('smsApiKey');
  const input = (id, value, props = {}) => h('input', { id, value, ...props });
  const backupPath = setting('lastBackupPath');
  const section = (title, ...children) => h('div', { class: 'card form' }, h('h2', {}, title), ...children);
  return h('div', { class: 'settings' },
    section(t('general'),
      field(t('language'), h('select', { id: 'setting-lang' }, h('option', { value: 'fa', selected: language() === 'fa' }, 'فارسی'), h('option', { value: 'en', selected: language() === 'en' }, 'English'))),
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
      field(t('backupFolder'), input('setting-backup-folder', setting('backupFolder'), { dir: 'ltr' })),
      h('label', { class: 'check' }, h('input', { id: 'setting-autobackup', type: 'checkbox', checked: setting('autobackup') !== 'cancel' }), t('autobackupOn')),
      backupPath ? h('p', { id: 'last-backup', class: 'hint' }, t('lastBackup', { path: backupPath, size: setting('lastBackupSize', '0') })) : null,
      h('button', { id: 'backup-now', type: 'button', class: 'ghost', onclick: backupNow }, t('backupNow')),
      h('button', { id: 'remove-demo', type: 'button', class: 'ghost danger', onclick: removeDemo }, t('removeDemo'))),
    section(t('shell'),
      h('div', { class: 'inline wrap' },
        h('button', { id: 'shell-settings', type: 'button', class: 'ghost', onclick: () => bridge.openSettings() }, t('shellSettings')),
        h('button', { id: 'shell-maximize', type: 'button', class: 'ghost', onclick: () => bridge.maximize() }, t('maximize')),
        h('button', { id: 'shell-datetime', type: 'button', class: 'ghost', onclick: () => bridge.openDateTime() }, t('dateTime')),
        h('button', { id: 'shell-admin', type: 'button', class: 'ghost', onclick: () => bridge.superAdministrator() }, t('adminPage')),
        h('button', { id: 'shell-restart', type: 'button', class: 'ghost', onclick: () => bridge.restart() }, t('restart')))),
    h('div', { class: 'inline' }, h('button', { id: 'settings-save', type: 'button', onclick: saveSettings }, t('save'))));
}

async function saveSettings() {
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
  await refreshFrame();
  toast(t('settingsSaved'));
}

// ---- backup and leaving ----
// The shell copies an archive that is already on disk. So the desk first writes its
// ZIP through "savefile" (the user picks the place; the folder is set once in the
// settings, since the shell answers with the file name only), remembers that path and
// size, and then names it in "autobackup".
function joinPath(folder, name) {
  return `${folder.replace(/[\\/]+$/, '')}/${name}`;
}

async function saveBackupZip() {
  const bytes = files.toZip(await db.snapshot());
  const day = new Date().toISOString().slice(0, 10);
  const saved = await bridge.saveFile(`quorin-backup-${day}.zip`, files.bytesToBase64(bytes));
  if (!saved.ok) return { ok: false };
  const path = joinPath(setting('backupFolder'), saved.name);
  storeSetting('lastBackupPath', path);
  storeSetting('lastBackupSize', String(bytes.length));
  return { ok: true, path, size: bytes.length, name: saved.name };
}

const autobackupOn = () => setting('autobackup') !== 'cancel';

async function backupNow() {
  if (!bridge.available()) return toast(t('noShell'), 'error');
  const result = await saveBackupZip();
  if (!result.ok) return toast(t('notSaved'), 'error');
  if (autobackupOn() && setting('backupFolder')) bridge.autobackup(result.path, result.size);
  toast(t('saved', { name: result.name }));
  return show('settings');
}

async function exitApp() {
  if (bridge.available() && autobackupOn()) {
    if (!setting('backupFolder')) {
      if (!window.confirm(t('exitConfirmNoFolder'))) return;
    } else {
      const result = await saveBackupZip();
      if (result.ok) {
        bridge.autobackup(result.path, result.size);
        state.backupSent = true;
      } else if (!window.confirm(t('exitBackupFailed'))) {
        return;
      }
    }
  }
  state.backupSent = true;
  bridge.end();
}

// Closing the window without the Exit button: the last archive saved is named again.
function backupOnLeave() {
  if (state.backupSent || !autobackupOn()) return;
  const path = setting('lastBackupPath');
  const size = setting('lastBackupSize');
  if (path && size) bridge.autobackup(path, size);
  state.backupSent = true;
}

// ---- About ----
function openAbout() {
  const query = state.query ?? bridge.startQuery();
  const bridgeState = !bridge.available() ? t('bridgeNone') : state.token ? t('bridgeOk') : t('bridgeNoToken');
  const dialog = h('dialog', { id: 'about', class: 'modal' },
    h('img', { src: 'imgs/logo.png', alt: '', class: 'about-logo' }),
    h('h2', {}, t('aboutTitle')),
    h('dl', {},
      h('dt', {}, t('version')), h('dd', { id: 'about-ver', dir: 'ltr' }, query.ver || '—'),
      h('dt', {}, t('program')), h('dd', { id: 'about-exe', dir: 'ltr' }, query.exe || '—'),
      h('dt', {}, t('bridge')), h('dd', { id: 'about-bridge' }, bridgeState)),
    h('button', { id: 'about-close', onclick: () => dialog.close() }, t('close')));
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
}

window.Quorin.app = { logoDelay, validateCompose, importContactsText, receiptLayout, show };
start().catch((error) => {
  console.error(error);
  document.body.dataset.failed = String(error?.message ?? error);
});
