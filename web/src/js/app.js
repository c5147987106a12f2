// The SMS desk: splash, navigation and the screens (dashboard, contacts, compose,
// history, settings), exports, thermal receipts, About, exit with backup, and the
// administrator page. The bridge, storage and gateway live in their own scripts and
// meet here through window.Quorin.
import { h, toast, field, ask, isolate, trapFocus } from './app/dom.js';
import { t, plural, setLanguage, language, formatNumber, formatDate, formatDay } from './app/i18n.js';
import * as files from './app/exports.js';
import { normalizePhone, splitPhoneList, toAsciiDigits } from './shared/phone.js';
import { startAdmin } from './app/admin.js';

const { bridge, db, sms, seed } = window.Quorin;

const SCREENS = ['dashboard', 'contacts', 'compose', 'history', 'settings'];
const OTHER_SCREENS = ['restore'];
export const DEFAULT_LOGO_DELAY = 1500;
const DAY = 24 * 60 * 60 * 1000;
const WEEK = 7 * DAY;
const state = { screen: 'dashboard', charts: [], editing: null, composing: false, token: null, backupSent: false, demoWriting: null, restoreOffered: false, refreshing: false };
// The bulk run belongs to the page, not to the compose screen: leaving the screen
// keeps it going, and coming back shows its progress and Stop again.
const run = { active: false, total: 0, done: 0, stop: false, waitMs: 0, lines: null };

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
// The store lives with the page's address (http://127.0.0.1:<port>): after a change
// of port it is a new, empty store. The settings, kept by the shell, remember the
// address the desk last stored under and the last backup, so that an empty store
// where data was known is offered a restore instead of the demo data.
// `created`: this start created the store, so it is empty and was never filled.
async function restoreWanted(created) {
  const knownOrigin = setting('deskOrigin');
  if (!knownOrigin && !setting('lastBackupAt')) return false;
  if (created) return true;
  if (!(await db.isEmpty())) return false;
  return !(await db.getMeta('demoSeeded'));
}

// A store created by this start is known as soon as its creation begins: the decision
// and the demo records need not wait for it to commit (see db.fillOnce).
async function prepareStore(loaded) {
  const created = await db.storeCreated();
  await loaded;
  if (await restoreWanted(created)) return { restore: true };
  return seed.seedDemo(db, { fresh: created }).catch((error) => {
    console.warn('demo data not added', error);
    return null;
  });
}

async function start() {
  const startedAt = performance.now();
  const query = bridge.startQuery();
  const delay = logoDelay(query.logodelay);
  state.query = query;
  performance.mark('quorin-start');
  const admin = document.body.dataset.page === 'admin';
  // The store opens while the shell copies the settings over; whether the demo data
  // is written waits for the settings.
  const loaded = bridge.available() ? bridge.load() : Promise.resolve(false);
  const stored = admin ? null : prepareStore(loaded);
  stored?.catch(() => {}); // reported below
  await loaded;
  performance.mark('quorin-loaded');
  applyLook();
  if (admin) {
    hideSplash(startedAt, delay);
    await startAdmin({ bridge, t, query });
    return;
  }
  // The frame needs only the settings: it is laid out while the store opens.
  buildFrame();
  let prepared;
  try {
    prepared = await stored;
  } catch (error) {
    showStartFailure(error, startedAt);
    return;
  }
  if (prepared?.restore) state.restoreOffered = true;
  else if (prepared) watchDemoWrite(prepared, startedAt);
  // The address is remembered as the one the data lives under once the first start's
  // demo data is stored: a start left before that finds an empty store again and
  // fills it, instead of offering a restore of data that never was.
  const rememberOrigin = () => {
    if (!state.restoreOffered && setting('deskOrigin') !== window.location.origin) storeSetting('deskOrigin', window.location.origin);
  };
  if (prepared?.written) prepared.written.then(rememberOrigin, rememberOrigin);
  else rememberOrigin();
  performance.mark('quorin-stored');
  const last = setting('lastScreen', 'dashboard');
  state.screen = state.restoreOffered ? 'restore' : SCREENS.includes(last) ? last : 'dashboard';
  await show(state.screen, { focus: false });
  performance.mark('quorin-ready');
  document.body.dataset.ready = '1';
  hideSplash(startedAt, delay);
  bridge.confirmToken(query.token).then((ok) => { state.token = ok; });
  window.addEventListener('beforeunload', backupOnLeave);
  window.addEventListener('pagehide', saveDraft);
  settleLeftovers();
  startAutoRefresh();
}

// A run that ended with the last page left rows behind: they are marked so that the
// history offers them again (see db.settleLeftoverRun).
async function settleLeftovers() {
  const counts = await db.settleLeftoverRun().catch(() => ({ interrupted: 0, unknown: 0 }));
  if (counts.interrupted || counts.unknown) {
    toast(t('leftoverRun', { interrupted: counts.interrupted, unknown: counts.unknown }), 'error');
    if (['history', 'compose', 'dashboard'].includes(state.screen)) show(state.screen, { focus: false });
  }
}

// ---- start failures ----
function failureReason(error) {
  const name = error?.name ?? '';
  if (name === 'VersionError') return t('failNewer');
  if (name === 'QuotaExceededError') return t('failQuota');
  return t('failOther');
}

function showStartFailure(error, startedAt) {
  console.error(error);
  document.body.dataset.failed = String(error?.name || error?.message || error);
  const root = document.getElementById('app');
  root.replaceChildren(h('main', { id: 'start-failure', class: 'failure card' },
    h('h1', { tabindex: '-1' }, t('failTitle')),
    h('p', {}, failureReason(error)),
    h('p', { class: 'hint', dir: 'ltr' }, `${error?.name ?? ''} ${error?.message ?? ''}`.trim()),
    h('div', { class: 'inline wrap' },
      h('button', { id: 'failure-export', type: 'button', onclick: exportReadable }, t('failExport')),
      h('button', { id: 'failure-retry', type: 'button', class: 'ghost', onclick: () => window.location.reload() }, t('failRetry')),
      h('button', { id: 'failure-reset', type: 'button', class: 'ghost danger', onclick: startOver }, t('failReset')))));
  hideSplash(startedAt, 0);
  root.querySelector('h1').focus();
}

// Opens the store at whatever version it has and saves every record it can read.
async function exportReadable() {
  const data = await new Promise((resolve) => {
    const request = indexedDB.open(db.DB_NAME);
    request.onerror = () => resolve(null);
    request.onsuccess = () => {
      const store = request.result;
      const names = [...store.objectStoreNames];
      const out = {};
      if (!names.length) { store.close(); resolve(out); return; }
      const tx = store.transaction(names, 'readonly');
      for (const name of names) tx.objectStore(name).getAll().onsuccess = (event) => { out[name] = event.target.result; };
      tx.oncomplete = () => { store.close(); resolve(out); };
      tx.onerror = () => { store.close(); resolve(out); };
    };
  });
  if (!data) return toast(t('notSaved'), 'error');
  const saved = await bridge.saveFile(`quorin-rescue-${stamp()}.json`, files.bytesToBase64(files.textToBytes(files.toJson(data))));
  toast(saved.ok ? t('saved', { name: saved.name }) : t('notSaved'), saved.ok ? 'info' : 'error');
  return saved;
}

async function startOver() {
  if (!(await ask(t('failResetConfirm'), t('failReset'), t('cancel')))) return;
  await db.destroy().catch(() => {});
  await new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(db.DB_NAME);
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
  window.location.reload();
}

// The first run's demo data is shown while the store still commits it (and, on a
// first start, while the store itself is still being created): the records are what
// the store holds once written. Other screens read the store, whose reads wait for
// that write. Should it fail, the screen is drawn again from the store, or the start
// failure is shown when the store could not be opened at all.
function watchDemoWrite({ records, written }, startedAt) {
  state.demoWriting = records;
  written.then(() => {
    state.demoWriting = null;
  }, async (error) => {
    state.demoWriting = null;
    console.warn('demo data not added', error);
    try {
      await db.open();
    } catch (openError) {
      showStartFailure(openError, startedAt);
      return;
    }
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
      SCREENS.map((name) => navButton(name, { dataset: { screen: name }, onclick: () => show(name) })),
      h('div', { class: 'spacer' }),
      navButton('about', { id: 'about-open', onclick: openAbout }),
      navButton('exit', { id: 'exit', class: 'danger', onclick: exitApp })),
    h('div', { class: 'main' },
      h('header', { class: 'topbar' },
        h('h1', { id: 'screen-title', tabindex: '-1' }),
        h('div', { class: 'top-actions' },
          h('button', { id: 'lang-toggle', class: 'ghost', onclick: toggleLanguage }, t('language')),
          h('button', { id: 'theme-toggle', class: 'ghost', onclick: toggleDark },
            document.body.classList.contains('dark') ? t('lightMode') : t('darkMode')))),
      h('div', { id: 'system-banner', class: 'banner', role: 'status', hidden: true }, t('systemNumberDefault')),
      h('div', { id: 'demo-banner', class: 'banner', hidden: true },
        h('span', {}, t('demoBanner')), h('button', { class: 'link', onclick: removeDemo }, t('removeDemo'))),
      h('section', { id: 'view', tabindex: '-1' })));
}

// Small line pictures of the sidebar, shown alone when the window is narrow.
const NAV_ICONS = {
  dashboard: 'M3 3h7v7H3zM14 3h7v4h-7zM14 11h7v10h-7zM3 14h7v7H3z',
  contacts: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21c0-4 4-6 8-6s8 2 8 6',
  compose: 'M4 20h4L19 9l-4-4L4 16zM14 6l4 4',
  history: 'M12 7v5l3 3M3 12a9 9 0 1 0 3-6.7M3 4v4h4',
  settings: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1',
  about: 'M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20zM12 11v6M12 7v.5',
  exit: 'M10 4H5v16h5M15 8l4 4-4 4M19 12H9',
};

function navIcon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('nav-icon');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', NAV_ICONS[name]);
  svg.append(path);
  return svg;
}

// A sidebar entry: its picture and its name (the name is also its title, for the
// narrow sidebar that shows the picture alone).
function navButton(name, props) {
  return h('button', { ...props, class: `nav-item ${props.class ?? ''}`.trim(), title: t(name) },
    navIcon(name), h('span', { class: 'nav-label' }, t(name)));
}

// Draws a screen; the focus moves to its heading (not on the first screen of a start).
async function show(name, { focus = true } = {}) {
  if (state.screen === 'compose') saveDraft();
  if (state.screen === 'settings' && name !== 'settings' && !(await settingsLeaveAllowed())) return false;
  state.screen = name;
  if (SCREENS.includes(name) && setting('lastScreen') !== name) storeSetting('lastScreen', name);
  for (const chart of state.charts) chart.destroy();
  state.charts = [];
  document.querySelectorAll('.nav-item[data-screen]').forEach((b) => {
    b.classList.toggle('active', b.dataset.screen === name);
    if (b.dataset.screen === name) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  });
  const title = document.getElementById('screen-title');
  title.textContent = t(name);
  const view = document.getElementById('view');
  view.dataset.screen = name;
  const screen = { dashboard: dashboardScreen, contacts: contactsScreen, compose: composeScreen, history: historyScreen, settings: settingsScreen, restore: restoreScreen }[name];
  // A screen gives its element, or {node, demo, attached} when it knows about demo
  // data itself or has work (charts, a running send) that needs the element in the page.
  const demoCheck = name === 'dashboard' ? null : db.hasDemoData();
  const built = await screen();
  const { node, demo, attached } = built instanceof Node ? { node: built, demo: await demoCheck } : { demo: await demoCheck, ...built };
  // A first start draws from the demo records while the store is created; should that
  // fail meanwhile, the start failure has taken the frame's place.
  if (!view.isConnected) return false;
  // Banner, screen and charts change in one task, so the next frame shows them together.
  document.getElementById('demo-banner').hidden = !demo;
  document.getElementById('system-banner').hidden = setting('SystemNumber', '0') !== '0';
  view.replaceChildren(node);
  attached?.();
  if (focus) title.focus();
  // Counts finished renders (the frame and its view are rebuilt on a change of look,
  // the body stays), so that a test can wait for the new screen, not the old one.
  document.body.dataset.renders = String(Number(document.body.dataset.renders ?? 0) + 1);
}

function refreshFrame() {
  applyLook();
  buildFrame();
  return show(state.screen);
}

// Unsaved changes on the settings screen: leaving it (or redrawing it) asks first.
async function settingsLeaveAllowed() {
  if (!state.settingsDirty || state.screen !== 'settings') return true;
  if (!(await ask(t('settingsUnsaved'), t('discardChanges'), t('stay')))) return false;
  state.settingsDirty = false;
  return true;
}

async function toggleLanguage() {
  if (!(await settingsLeaveAllowed())) return;
  storeSetting('uiLang', language() === 'fa' ? 'en' : 'fa');
  return refreshFrame();
}

async function toggleDark() {
  if (!(await settingsLeaveAllowed())) return;
  storeSetting('DarkMode', document.body.classList.contains('dark') ? '0' : '1');
  return refreshFrame();
}

async function removeDemo() {
  const removed = await db.removeDemoData();
  toast(t('demoRemoved', { n: removed }));
  if (state.screen !== 'settings') return show(state.screen);
  // The settings may hold unsaved edits: only the button and the banner go.
  document.getElementById('remove-demo')?.remove();
  document.getElementById('demo-banner').hidden = true;
  return undefined;
}

const demoTag = (record) => (record.demo ? h('span', { class: 'tag demo' }, t('demo')) : null);
const statusBadge = (status) => h('span', { class: `badge status-${status}` }, t(status));

// ---- dashboard ----
function dayStart(time) {
  const d = new Date(time);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

const CHART_STATES = ['delivered', 'sent', 'queued', 'failed'];

// The same figures as db.dashboardData, counted from the demo records while they are
// being written.
function demoDashboardData({ contacts, messages }, days) {
  const counts = Object.fromEntries(db.STATES.map((s) => [s, 0]));
  for (const m of messages) counts[m.status] = (counts[m.status] ?? 0) + 1;
  const perDay = days.map((start) => messages.filter((m) => m.createdAt >= start && m.createdAt < start + DAY).length);
  return { contactCount: contacts.length, counts, perDay, demo: true };
}

async function dashboardScreen() {
  const today = dayStart(Date.now());
  const days = Array.from({ length: 14 }, (_, i) => today - (13 - i) * DAY);
  const { contactCount, counts, perDay, demo } = state.demoWriting ? demoDashboardData(state.demoWriting, days) : await db.dashboardData(days, DAY);
  const finished = counts.delivered + counts.failed + counts.sent + counts.queued;
  const ratio = finished ? Math.round((counts.delivered / finished) * 100) : 0;

  const stat = (id, label, value) => h('div', { class: 'card stat' }, h('span', { class: 'label' }, label), h('strong', { id }, value));
  const busiest = perDay.reduce((best, n, i) => (n > perDay[best] ? i : best), 0);
  const total = perDay.reduce((a, b) => a + b, 0);
  const perDaySummary = total ? t('chartPerDaySummary', { total, day: formatDay(days[busiest]), n: perDay[busiest] }) : t('chartEmpty');
  const ratioSummary = CHART_STATES.map((s) => `${t(s)}: ${formatNumber(counts[s] ?? 0)}`).join(language() === 'fa' ? '، ' : ', ');
  // A chart without data says so instead of drawing empty axes or an empty ring.
  const chartCard = (id, title, summary, empty) => h('figure', { class: 'card chart', dataset: { empty: empty ? '1' : '' } },
    h('h2', { id: `${id}-title` }, title),
    h('div', { class: 'canvas-box' }, empty
      ? h('p', { class: 'empty no-data' }, t('noDataYet'))
      : h('canvas', { id, role: 'img', 'aria-labelledby': `${id}-title`, 'aria-describedby': `${id}-summary` })),
    h('figcaption', { id: `${id}-summary`, class: 'chart-summary' }, summary));
  const ratioEmpty = CHART_STATES.every((s) => !counts[s]);
  const page = h('div', { class: 'dashboard' },
    h('div', { class: 'stats' },
      stat('stat-contacts', t('statContacts'), formatNumber(contactCount)),
      stat('stat-today', t('statToday'), formatNumber(perDay[13])),
      stat('stat-ratio', t('statRatio'), `${formatNumber(ratio)}${language() === 'fa' ? '٪' : '%'}`),
      stat('stat-failed', t('statFailed'), formatNumber(counts.failed))),
    backupWarning(),
    h('div', { class: 'charts' },
      chartCard('chart-per-day', t('chartPerDay'), perDaySummary, total === 0),
      chartCard('chart-ratio', t('chartRatio'), ratioEmpty ? t('noDataYet') : ratioSummary, ratioEmpty)));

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
  const perDayCanvas = page.querySelector('#chart-per-day');
  const ratioCanvas = page.querySelector('#chart-ratio');
  if (perDayCanvas) state.charts.push(new window.Chart(perDayCanvas, {
    type: 'bar',
    data: { labels: days.map(formatDay), datasets: [{ label: t('chartPerDay'), data: perDay, backgroundColor: '#4557c9', borderRadius: 4 }] },
    options: {
      animation: false, maintainAspectRatio: false, plugins: { legend: { display: false } },
      scales: { x: { reverse: rtl, grid: { color: grid } }, y: { beginAtZero: true, ticks: { precision: 0 }, grid: { color: grid }, position: rtl ? 'right' : 'left' } },
    },
  }));
  const states = CHART_STATES;
  if (ratioCanvas) state.charts.push(new window.Chart(ratioCanvas, {
    type: 'doughnut',
    data: { labels: states.map((s) => t(s)), datasets: [{ data: states.map((s) => counts[s] ?? 0), backgroundColor: ['#15784f', '#4557c9', '#f5a524', '#c8323a'] }] },
    options: { animation: false, maintainAspectRatio: false, plugins: { legend: { position: 'bottom', rtl } } },
  }));
  page.dataset.charts = 'drawn';
}

// ---- exports ----
// "ZIP" in a screen's bar holds that screen's data; the full backup is in the settings.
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

// ---- contacts ----
async function contactsScreen() {
  const [contacts, groups] = await Promise.all([db.listContacts(), db.listGroups()]);
  const groupName = new Map(groups.map((g) => [g.id, g.name]));
  const search = h('input', { id: 'contact-search', type: 'search', dir: 'auto', placeholder: t('search'), oninput: filter });
  const groupFilter = h('select', { id: 'group-filter', onchange: filter },
    h('option', { value: '' }, t('allGroups')), groups.map((g) => h('option', { value: String(g.id), dir: 'auto' }, g.name)));
  const csvInput = h('input', { id: 'csv-input', type: 'file', accept: '.csv,text/csv', hidden: true, onchange: () => importCsv(csvInput) });
  const body = h('tbody');
  const rows = contacts.map((c) => {
    const row = h('tr', { dataset: { id: String(c.id) } },
      h('td', { class: 'pick' }, h('input', { type: 'checkbox', class: 'contact-select', value: String(c.id), 'aria-label': c.name, onchange: updateBulk })),
      h('td', {}, h('span', { dir: 'auto' }, c.name), ' ', demoTag(c), c.note ? h('small', { class: 'note', dir: 'auto' }, c.note) : null),
      h('td', { class: 'phone', dir: 'ltr' }, c.phone),
      h('td', {}, (c.groupIds ?? []).map((id) => groupName.get(id)).filter(Boolean).map((n) => h('span', { class: 'tag', dir: 'auto' }, n))),
      h('td', { class: 'row-actions' },
        h('button', { class: 'ghost small edit', onclick: () => editContact(c) }, t('edit')),
        h('button', { class: 'ghost small danger delete', onclick: () => removeContact(c) }, t('delete'))));
    row.searchText = normalizeSearch(`${c.name} ${c.phone} ${c.note ?? ''}`);
    row.groupIds = c.groupIds ?? [];
    return row;
  });
  body.append(...rows);
  function filter() {
    const needle = normalizeSearch(search.value);
    const group = Number(groupFilter.value);
    for (const row of rows) row.hidden = !(row.searchText.includes(needle) && (!group || row.groupIds.includes(group)));
    updateBulk();
  }

  // Contacts ticked in the list (those hidden by the filter do not count) are put
  // into a group, taken out of one or deleted together.
  const selectAll = h('input', { id: 'select-all', type: 'checkbox', 'aria-label': t('selectAll'), onchange: () => {
    for (const row of rows) if (!row.hidden) row.querySelector('.contact-select').checked = selectAll.checked;
    updateBulk();
  } });
  const bulkCount = h('span', { id: 'bulk-count' });
  const bulkGroup = h('select', { id: 'bulk-group', 'aria-label': t('groups') }, groups.map((g) => h('option', { value: String(g.id), dir: 'auto' }, g.name)));
  const bulkBar = h('div', { id: 'bulk-bar', class: 'toolbar bulk', hidden: true }, bulkCount,
    groups.length ? [bulkGroup,
      h('button', { id: 'bulk-add-group', type: 'button', class: 'ghost small', onclick: () => changeGroup(picked(), Number(bulkGroup.value), true) }, t('bulkAddGroup')),
      h('button', { id: 'bulk-remove-group', type: 'button', class: 'ghost small', onclick: () => changeGroup(picked(), Number(bulkGroup.value), false) }, t('bulkRemoveGroup'))] : null,
    h('button', { id: 'bulk-delete', type: 'button', class: 'ghost small danger', onclick: () => removeContacts(picked()) }, t('bulkDelete')));
  function picked() {
    const ids = new Set(rows.filter((row) => !row.hidden && row.querySelector('.contact-select').checked).map((row) => Number(row.dataset.id)));
    return contacts.filter((c) => ids.has(c.id));
  }
  function updateBulk() {
    const n = picked().length;
    bulkBar.hidden = n === 0;
    bulkCount.textContent = t('selected', { n });
    const visible = rows.filter((row) => !row.hidden);
    selectAll.checked = n > 0 && n === visible.length;
  }
  const csvGroup = h('select', { id: 'csv-group', 'aria-label': t('importIntoGroup') },
    h('option', { value: '' }, t('importNoGroup')), groups.map((g) => h('option', { value: String(g.id), dir: 'auto' }, g.name)));

  const groupInput = h('input', { id: 'group-name', dir: 'auto', placeholder: t('groupName') });
  return h('div', { class: 'contacts' },
    h('div', { class: 'toolbar' }, search, groupFilter,
      h('button', { id: 'contact-new', onclick: () => editContact(null) }, t('newContact')),
      h('button', { id: 'csv-import', class: 'ghost', onclick: () => csvInput.click() }, t('importCsv')), csvInput, csvGroup,
      h('label', { class: 'check' }, h('input', { id: 'csv-update', type: 'checkbox' }), t('importUpdate'))),
    h('div', { id: 'import-report', class: 'report', hidden: true }),
    contactForm(groups),
    bulkBar,
    h('div', { class: 'card groups' }, h('h2', {}, t('groups')),
      h('div', { class: 'chips' }, groups.map((g) => h('span', { class: 'chip', dataset: { group: String(g.id) } }, h('span', { dir: 'auto' }, g.name), ' ', demoTag(g),
        h('button', { class: 'chip-remove', title: t('delete'), 'aria-label': `${t('delete')} ${g.name}`, onclick: () => removeGroup(g) }, '×')))),
      h('div', { class: 'inline' }, groupInput, h('button', { id: 'group-add', class: 'ghost', onclick: async () => {
        if (!groupInput.value.trim()) return;
        await db.addGroup(groupInput.value);
        await show('contacts', { focus: false });
        document.getElementById('group-name')?.focus();
      } }, t('addGroup')))),
    h('div', { class: 'card table-box' },
      contacts.length ? h('table', { id: 'contacts-table', class: 'table', tabindex: '-1', 'aria-label': t('contacts') },
        h('thead', {}, h('tr', {}, h('th', { class: 'pick' }, selectAll), h('th', {}, t('name')), h('th', {}, t('phone')), h('th', {}, t('groups')), h('th', {}, t('actions')))), body)
        : h('p', { class: 'empty' }, t('noContacts'))),
    exportButtons('contacts'));
}

// Search text folded so that Arabic and Persian forms of a letter, and Persian,
// Arabic and Latin digits, match each other.
export function normalizeSearch(text) {
  return toAsciiDigits(String(text ?? '')).toLowerCase()
    .replace(/[\u064a\u0649]/g, '\u06cc').replace(/\u0643/g, '\u06a9')
    .replace(/[\u200c\u064b-\u0652]/g, '').replace(/\s+/g, ' ').trim();
}

async function removeGroup(group) {
  const members = (await db.contactsInGroups([group.id])).length;
  if (!(await ask(t('confirmDeleteGroup', { name: isolate(group.name), n: members }), t('delete'), t('cancel')))) return;
  await db.deleteGroup(group.id);
  await show('contacts');
}

function contactForm(groups) {
  return h('form', { id: 'contact-form', class: 'card form', hidden: true, onsubmit: saveContactForm },
    h('h2', { id: 'contact-form-title' }),
    field(t('name'), h('input', { id: 'contact-name', name: 'name', dir: 'auto', autocomplete: 'off' })),
    field(t('phone'), h('input', { id: 'contact-phone', name: 'phone', dir: 'ltr', inputmode: 'tel', autocomplete: 'off' })),
    field(t('note'), h('input', { id: 'contact-note', name: 'note', dir: 'auto', autocomplete: 'off' })),
    h('div', { class: 'checks' }, groups.map((g) => h('label', { dir: 'auto' }, h('input', { type: 'checkbox', class: 'contact-group', value: String(g.id) }), g.name))),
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
  form.querySelector('#contact-note').value = contact?.note ?? '';
  form.querySelector('#contact-error').textContent = '';
  form.querySelectorAll('.contact-group').forEach((box) => { box.checked = (contact?.groupIds ?? []).includes(Number(box.value)); });
  form.querySelector('#contact-name').focus();
}

function dbErrorText(error, value = '') {
  if (error.code === 'empty-name') return t('errEmptyName');
  if (error.code === 'invalid-phone' && !String(error.detail || value || '').trim()) return t('errMissingPhone');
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
    note: form.querySelector('#contact-note').value,
  };
  try {
    const id = await db.saveContact(input);
    state.editing = null;
    await show('contacts', { focus: false });
    focusContactRow(id);
  } catch (error) {
    form.querySelector('#contact-error').textContent = dbErrorText(error, input.phone);
  }
}

// Puts the contacts into the group (or takes them out of it).
async function changeGroup(contacts, groupId, add) {
  if (!contacts.length || !groupId) return;
  for (const c of contacts) {
    const ids = new Set(c.groupIds ?? []);
    if (add) ids.add(groupId);
    else ids.delete(groupId);
    await db.saveContact({ ...c, groupIds: [...ids] });
  }
  toast(t(add ? 'bulkAdded' : 'bulkRemoved', { n: contacts.length }));
  await show('contacts', { focus: false });
  document.getElementById('contacts-table')?.focus();
}

async function removeContacts(contacts) {
  if (!contacts.length) return;
  if (!(await ask(t('confirmDeleteMany', { n: contacts.length }), t('delete'), t('cancel'),
    { details: contacts.slice(0, 5).map((c) => `${c.name} (${c.phone})`).concat(contacts.length > 5 ? ['…'] : []) }))) return;
  for (const c of contacts) await db.deleteContact(c.id);
  toast(t('bulkDeleted', { n: contacts.length }));
  await show('contacts', { focus: false });
  document.getElementById('contacts-table')?.focus();
}

async function removeContact(contact) {
  if (!(await ask(t('confirmDelete', { name: isolate(contact.name) }), t('delete'), t('cancel')))) return;
  const next = document.querySelector(`#contacts-table tr[data-id="${contact.id}"]`)?.nextElementSibling?.dataset.id;
  await db.deleteContact(contact.id);
  await show('contacts', { focus: false });
  focusContactRow(next);
}

// After a save or a delete the focus stays in the list: on the saved contact's row, the
// row after a deleted one, or else the list itself.
function focusContactRow(id) {
  const row = id ? document.querySelector(`#contacts-table tr[data-id="${id}"]`) : null;
  const target = row?.querySelector('.edit') ?? document.getElementById('contacts-table') ?? document.getElementById('contact-new');
  target?.focus();
  row?.scrollIntoView({ block: 'nearest' });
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

// ---- compose and send ----
const fillTemplate = (text, recipient) => text.replace(/\{name\}/g, recipient.name || '');

async function composeScreen() {
  const [groups, templates] = await Promise.all([db.listGroups(), loadTemplates()]);
  const text = h('textarea', { id: 'compose-text', rows: 6, dir: 'auto', oninput: updateCounter });
  const counter = h('p', { id: 'compose-counter', class: 'counter', 'aria-live': 'polite' });
  function updateCounter() {
    const count = sms.countParts(text.value);
    const limit = sms.LIMITS[count.encoding];
    counter.replaceChildren(...counterParts(count, limit));
    counter.title = count.encoding;
    counter.dataset.parts = String(count.parts);
    counter.dataset.encoding = count.encoding;
    counter.classList.toggle('over', count.parts > sms.MAX_PARTS);
  }
  updateCounter();
  const templatePick = h('select', { id: 'template-pick', onchange: () => {
    const chosen = templates[Number(templatePick.value)];
    if (chosen) {
      text.value = chosen.text;
      updateCounter();
      keepDraft();
    }
  } }, h('option', { value: '' }, t('templateChoose')), templates.map((tpl, i) => h('option', { value: String(i), dir: 'auto' }, tpl.name)));
  const templateName = h('input', { id: 'template-name', dir: 'auto', placeholder: t('templateName') });
  const form = h('form', { class: 'compose card form', id: 'compose-form', onsubmit: (e) => { e.preventDefault(); sendFromForm(); } },
    field(t('to'), h('textarea', { id: 'compose-to', rows: 2, dir: 'ltr' }), t('toHint')),
    groups.length ? h('div', { class: 'checks' }, h('span', { class: 'label' }, t('orGroups')),
      groups.map((g) => h('label', { dir: 'auto' }, h('input', { type: 'checkbox', class: 'compose-group', value: String(g.id) }), g.name))) : null,
    h('div', { class: 'inline wrap templates' }, templatePick, templateName,
      h('button', { id: 'template-save', type: 'button', class: 'ghost small', onclick: async () => {
        if (!templateName.value.trim() || !text.value.trim()) return;
        await saveTemplate(templateName.value, text.value);
        toast(t('templateSaved', { name: templateName.value.trim() }));
        await show('compose', { focus: false });
      } }, t('templateSave'))),
    field(t('text'), text, t('templateHint')), counter,
    h('ul', { id: 'compose-errors', class: 'error', role: 'alert' }),
    h('p', { id: 'compose-optout', class: 'warn', hidden: true }),
    h('div', { class: 'inline' }, h('button', { id: 'compose-send', type: 'submit' }, t('send'))),
    h('div', { id: 'send-progress', class: 'progress', hidden: true },
      h('progress', { id: 'send-bar', max: 1, value: 0 }), h('span', { id: 'send-label', 'aria-live': 'polite' }),
      h('button', { id: 'send-stop', type: 'button', class: 'ghost small', onclick: () => { run.stop = true; } }, t('stop'))),
    h('div', { id: 'send-result', role: 'status' }));
  form.addEventListener('input', keepDraft);
  form.addEventListener('change', keepDraft);
  const draft = loadDraft();
  if (draft) fillDraft(form, draft);
  updateCounter();
  return { node: form, attached: renderRun };
}

// The counter's pieces, each number kept beside its word (isolated, so that a
// right-to-left line does not pull them apart): characters as seen, units when they
// differ, parts, what is left in the last part, and what a part holds in plain words.
export function counterParts(count, limit) {
  const piece = (text, kind) => h('span', { class: `count-${kind}` }, text);
  const pieces = [piece(plural('counterChars', count.characters), 'chars')];
  if (count.units !== count.characters) pieces.push(piece(plural('counterUnits', count.units), 'units'));
  pieces.push(piece(plural('counterParts', count.parts), 'parts'), piece(t('counterLeft', { n: count.remaining }), 'left'));
  const joined = pieces.flatMap((p, i) => (i ? [' · ', p] : [p]));
  const rule = t(count.encoding === 'GSM-7' ? 'counterLatin' : 'counterWide', { single: limit.single, multi: limit.multi });
  return [...joined, h('br'), h('span', { class: 'count-rule' }, rule)];
}

// ---- the compose draft ----
// What the compose form holds (recipients, ticked groups, text) is kept as it is
// typed, so that it survives leaving the screen, a reload and a restart. It lives in
// the page's local storage (written at once, also while the page goes away), under a
// name that no setting of the shell uses, and is cleared once its messages are
// stored for sending.
const DRAFT_KEY = 'quorin.composeDraft';
const DRAFT_DELAY = 300;
let draftTimer = null;
let sentDraft = null; // the form as it was sent, not a draft any more

function loadDraft() {
  try {
    const draft = JSON.parse(localStorage.getItem(DRAFT_KEY) ?? 'null');
    return draft && typeof draft === 'object' ? draft : null;
  } catch {
    return null;
  }
}

function readDraft(form) {
  return {
    to: form.querySelector('#compose-to').value,
    text: form.querySelector('#compose-text').value,
    groupIds: [...form.querySelectorAll('.compose-group:checked')].map((box) => Number(box.value)),
  };
}

function fillDraft(form, draft) {
  form.querySelector('#compose-to').value = typeof draft.to === 'string' ? draft.to : '';
  form.querySelector('#compose-text').value = typeof draft.text === 'string' ? draft.text : '';
  const ticked = new Set(Array.isArray(draft.groupIds) ? draft.groupIds : []);
  form.querySelectorAll('.compose-group').forEach((box) => { box.checked = ticked.has(Number(box.value)); });
}

function keepDraft() {
  clearTimeout(draftTimer);
  draftTimer = setTimeout(saveDraft, DRAFT_DELAY);
}

// Writes what the compose form holds now, if the form is shown.
function saveDraft() {
  clearTimeout(draftTimer);
  draftTimer = null;
  const form = document.getElementById('compose-form');
  if (!form) return;
  const draft = readDraft(form);
  if (JSON.stringify(draft) === sentDraft) return;
  sentDraft = null;
  try {
    if (!draft.to.trim() && !draft.text.trim() && !draft.groupIds.length) localStorage.removeItem(DRAFT_KEY);
    else localStorage.setItem(DRAFT_KEY, JSON.stringify(draft));
  } catch (error) {
    console.warn('draft not kept', error);
  }
}

function clearDraft(form) {
  clearTimeout(draftTimer);
  draftTimer = null;
  sentDraft = JSON.stringify(readDraft(form));
  localStorage.removeItem(DRAFT_KEY);
}

// Shows the run (running or last finished) on the compose screen, if it is shown.
function renderRun() {
  const form = document.getElementById('compose-form');
  if (!form) return;
  const progress = form.querySelector('#send-progress');
  progress.hidden = !run.active;
  form.querySelector('#compose-send').disabled = run.active;
  form.querySelector('#send-stop').disabled = run.stop;
  const bar = form.querySelector('#send-bar');
  bar.max = Math.max(1, run.total);
  bar.value = run.done;
  form.querySelector('#send-label').textContent = run.waitMs
    ? t('sendingWait', { done: run.done, total: run.total, seconds: Math.ceil(run.waitMs / 1000) })
    : t('sendingProgress', { done: run.done, total: run.total });
  const result = form.querySelector('#send-result');
  if (!run.active && run.lines) result.replaceChildren(...run.lines);
  else if (run.active) result.replaceChildren();
}

// Messages templates and the opt-out list live in the store's meta entries.
async function loadTemplates() {
  const list = await db.getMeta('templates');
  return Array.isArray(list) ? list : [];
}

async function saveTemplate(name, text) {
  const list = (await loadTemplates()).filter((tpl) => tpl.name !== name.trim());
  list.push({ name: name.trim(), text });
  await db.setMeta('templates', list);
}

async function loadOptOut() {
  const list = await db.getMeta('optOut');
  return new Set(Array.isArray(list) ? list : []);
}

// Checks the form; returns {errors, recipients, text, count, optedOut}. Numbers on the
// opt-out list are left out (and counted).
export async function validateCompose(toText, groupIds, text) {
  const errors = [];
  const bad = [];
  const recipients = new Map();
  const optOut = await loadOptOut();
  const optedOut = new Set();
  const add = (phone, recipient) => {
    if (optOut.has(phone)) optedOut.add(phone);
    else if (!recipients.has(phone)) recipients.set(phone, recipient);
  };
  for (const entry of splitPhoneList(toText)) {
    const phone = normalizePhone(entry);
    if (!phone) {
      bad.push(entry);
      continue;
    }
    const contact = await db.findContactByPhone(phone);
    add(phone, { phone, name: contact?.name ?? '', contactId: contact?.id });
  }
  for (const contact of await db.contactsInGroups(groupIds)) add(contact.phone, { phone: contact.phone, name: contact.name, contactId: contact.id });
  if (bad.length) errors.push(t('errBadNumbers', { list: bad.join('، ') }));
  if (!recipients.size && !bad.length) errors.push(optedOut.size ? t('errAllOptedOut') : t('errNoRecipients'));
  const longest = [...recipients.values()].reduce((best, r) => (fillTemplate(text, r).length > best.length ? fillTemplate(text, r) : best), text);
  const count = sms.countParts(longest);
  if (!text.trim()) errors.push(t('errEmptyText'));
  else if (count.parts > sms.MAX_PARTS) errors.push(t('errTooLong', { max: sms.MAX_PARTS }));
  if (!setting('smsApiKey')) errors.push(t('errNoKey'));
  return { errors, recipients: [...recipients.values()], text, count, optedOut: optedOut.size };
}

function errorText(result) {
  switch (result.error) {
    case 'unreachable': return t('errUnreachable');
    case 'unauthorized': return t('errUnauthorized');
    case 'server': return t('errServer', { status: result.status });
    case 'rate-limited': return t('errRateLimited');
    case 'no-key': return t('errNoKey');
    case 'bad-answer': return t('errBadAnswer');
    default: return result.status ? t('errRejected', { status: result.status, message: result.message || '' }) : t('errRejectedPlain');
  }
}

// The guard is taken before anything is awaited, so a second click (or Enter) while
// the first is still checking the form does nothing.
async function sendFromForm() {
  if (state.composing || run.active) return;
  state.composing = true;
  try {
    const form = document.getElementById('compose-form');
    run.lines = null;
    form.querySelector('#send-result').replaceChildren();
    const groupIds = [...form.querySelectorAll('.compose-group:checked')].map((box) => Number(box.value));
    const check = await validateCompose(form.querySelector('#compose-to').value, groupIds, form.querySelector('#compose-text').value);
    form.querySelector('#compose-errors').replaceChildren(...check.errors.map((e) => h('li', {}, e)));
    const optout = form.querySelector('#compose-optout');
    optout.hidden = !check.optedOut;
    optout.textContent = check.optedOut ? t('optedOutLeft', { n: check.optedOut }) : '';
    if (check.errors.length) return;
    const parts = check.recipients.reduce((n, r) => n + sms.countParts(fillTemplate(check.text, r)).parts, 0);
    const question = t('confirmRun', { n: check.recipients.length, parts: check.count.parts, total: parts });
    if (!(await ask(question, t('send'), t('cancel'), { details: check.optedOut ? [t('optedOutLeft', { n: check.optedOut })] : [] }))) return;
    const records = await db.addMessages(check.recipients.map((r) => {
      const text = fillTemplate(check.text, r);
      const count = sms.countParts(text);
      return { phone: r.phone, name: r.name, contactId: r.contactId, text, parts: count.parts, encoding: count.encoding };
    }));
    clearDraft(form);
    state.composing = false;
    await runMessages(records);
  } finally {
    state.composing = false;
  }
}

// Sends stored messages one after another. Each goes with the client reference it
// was created with, also when it is sent again, so that a gateway can drop a copy.
// The run flag is cleared whatever happens; rows the run did not reach become
// "interrupted" and are offered again.
async function runMessages(records) {
  if (run.active) return null;
  Object.assign(run, { active: true, total: records.length, done: 0, stop: false, waitMs: 0, lines: null });
  renderRun();
  const firstError = { value: null };
  let summary = { sent: 0, failed: 0, skipped: records.length, stoppedBy: 'error' };
  const from = setting('SystemNumber', '');
  const items = records.map((m) => ({ to: m.phone, text: m.text, from, reference: m.clientRef, id: m.id, attempts: m.attempts ?? 0 }));
  try {
    await db.setMeta('run', { ids: records.map((m) => m.id), startedAt: Date.now() });
    summary = await sms.sendBulk(items, {
      apiKey: setting('smsApiKey'),
      ratePerSecond: numberSetting('smsRate', 2),
      backoffMs: numberSetting('smsBackoffMs', 1000),
      shouldStop: () => run.stop,
      onSending: ({ item }) => db.updateMessage(item.id, { status: 'sending', attempts: item.attempts + 1 }),
      onWait: ({ ms }) => {
        run.waitMs = ms;
        renderRun();
      },
      onProgress: async ({ index, item, result: answer }) => {
        await db.updateMessage(item.id, messagePatch(answer));
        if (!answer.ok && !firstError.value) firstError.value = answer;
        run.done = index + 1;
        run.waitMs = 0;
        renderRun();
      },
    });
  } catch (error) {
    console.error('the run ended early', error);
    firstError.value = firstError.value ?? { error: 'bad-answer', status: 0 };
  } finally {
    await db.settleLeftoverRun().catch(() => {});
    await db.setMeta('run', null).catch(() => {});
    run.active = false;
  }
  // One note per failure: the reason that stopped the run, or else the first error;
  // a toast only when the compose screen, which shows the note, is not in view.
  const lines = [h('p', { class: summary.failed ? 'warn' : 'ok', id: 'send-summary' }, t('sendDone', { sent: summary.sent, failed: summary.failed }))];
  let failureNote = null;
  if (summary.stoppedBy === 'unreachable') failureNote = h('p', { class: 'error', id: 'send-stopped-unreachable' }, t('sendStoppedUnreachable', { n: sms.UNREACHABLE_LIMIT }));
  else if (firstError.value) failureNote = h('p', { class: 'error', id: 'send-error', dataset: { error: firstError.value.error } }, errorText(firstError.value));
  if (failureNote) lines.push(failureNote);
  if (summary.skipped) lines.push(h('p', { class: 'warn', id: 'send-skipped' }, t('sendStopped', { skipped: summary.skipped })));
  run.lines = lines;
  renderRun();
  if (failureNote && !document.getElementById('compose-form')) toast(failureNote.textContent, 'error');
  return summary;
}

// What a gateway answer means for the stored message. Status 0 is no answer at all
// (refused, timed out or cut): the message may have arrived, so it is "unknown" until
// the delivery refresh has asked about its reference.
function messagePatch(answer) {
  if (answer.ok) return { status: answer.state, gatewayId: answer.gatewayId, sentAt: Date.now(), error: '' };
  if (answer.error === 'unreachable') return { status: 'unknown', error: 'unreachable', httpStatus: 0, sentAt: Date.now() };
  return { status: 'failed', error: answer.error, httpStatus: answer.status, sentAt: Date.now() };
}

// ---- history ----
const RESENDABLE = new Set(['failed', 'interrupted']);
const PAGE_SIZE = 100;

// The date inputs give local days; the range runs from the first one's start to the
// end of the second.
function dateRange(fromText, toText) {
  const day = (text) => {
    const [y, m, d] = String(text).split('-').map(Number);
    return y ? new Date(y, m - 1, d).getTime() : NaN;
  };
  const from = day(fromText);
  const to = day(toText);
  return { from: Number.isFinite(from) ? from : 0, to: Number.isFinite(to) ? to + DAY : Infinity };
}

async function historyScreen() {
  const search = h('input', { id: 'history-search', type: 'search', dir: 'auto', placeholder: t('search'), oninput: reload });
  const status = h('select', { id: 'history-status', onchange: reload }, h('option', { value: '' }, t('allStatuses')),
    db.STATES.map((s) => h('option', { value: s }, t(s))));
  // Left to right in Persian too: a right-to-left date field shows its parts reversed.
  const fromDate = h('input', { id: 'history-from', type: 'date', dir: 'ltr', 'aria-label': t('fromDate'), onchange: reload });
  const toDate = h('input', { id: 'history-to', type: 'date', dir: 'ltr', 'aria-label': t('toDate'), onchange: reload });
  const body = h('tbody');
  const more = h('button', { id: 'history-more', type: 'button', class: 'ghost', hidden: true, onclick: () => loadPage() }, t('more'));
  const empty = h('p', { class: 'empty', hidden: true }, t('noMessages'));
  const table = h('table', { id: 'history-table', class: 'table' },
    h('thead', {}, h('tr', {}, h('th', {}, t('date')), h('th', {}, t('phone')), h('th', {}, t('text')), h('th', {}, t('status')), h('th', {}, ''))),
    body);
  let last = null;
  let generation = 0;
  async function loadPage() {
    const mine = generation;
    const needle = normalizeSearch(search.value);
    const query = [fromDate.value, toDate.value, status.value, needle].join('|');
    const { from, to } = dateRange(fromDate.value, toDate.value);
    const matches = needle ? (m) => normalizeSearch(`${m.name ?? ''} ${m.phone} ${m.text}`).includes(needle) : null;
    const page = await db.messagesPage({ from, to, status: status.value, matches, after: last, limit: PAGE_SIZE });
    if (mine !== generation) return;
    body.append(...page.items.map(historyRow));
    if (page.items.length) last = page.items[page.items.length - 1];
    more.hidden = !page.more;
    empty.hidden = body.childElementCount > 0;
    table.hidden = !empty.hidden;
    // What the rows shown were asked for, once they are all there.
    table.dataset.query = query;
  }
  function reload() {
    generation += 1;
    last = null;
    body.replaceChildren();
    return loadPage();
  }
  await loadPage();
  const resendable = (await db.countByStatus('failed')) + (await db.countByStatus('interrupted'));
  return h('div', { class: 'history' },
    h('div', { class: 'toolbar' }, search, status, fromDate, toDate,
      h('button', { id: 'history-refresh', class: 'ghost', onclick: () => refreshDelivery() }, t('refreshStatus')),
      resendable ? h('button', { id: 'resend-failed', class: 'ghost', onclick: resendAllFailed }, t('resendAll', { n: resendable })) : null),
    h('div', { class: 'card table-box' }, table, empty, more),
    exportButtons('history'));
}

function historyRow(m) {
  return h('tr', { dataset: { id: String(m.id), status: m.status } },
    h('td', { class: 'nowrap' }, formatDate(m.createdAt)),
    h('td', {}, m.name ? h('span', { dir: 'auto' }, m.name) : '', m.name ? h('br') : null, h('span', { class: 'phone', dir: 'ltr' }, m.phone)),
    h('td', { class: 'text' }, h('span', { dir: 'auto' }, m.text), ' ', demoTag(m)),
    h('td', {}, statusBadge(m.status), failureLine(m), m.attempts > 1 ? h('small', { class: 'hint attempts' }, t('attempts', { n: m.attempts })) : null),
    h('td', { class: 'row-actions' },
      h('button', { class: 'ghost small receipt', onclick: () => printReceipt(m) }, t('receipt')),
      RESENDABLE.has(m.status) && !m.demo ? h('button', { class: 'ghost small resend', onclick: () => resend([m]) }, t('resend')) : null));
}

// Why a message did not go, in the words of the failure notes.
function failureLine(m) {
  let text = '';
  if (m.status === 'interrupted') text = t('errInterrupted');
  else if (m.status === 'unknown') text = t('errUnknownState');
  else if (m.status === 'failed' && m.error === 'not-received') text = t('errNotReceived');
  else if (m.status === 'failed' && m.error) text = errorText({ error: m.error, status: m.httpStatus ?? '', message: '' });
  return text ? h('small', { class: 'reason', dataset: { error: m.error || m.status } }, text) : null;
}

// Asks the gateway about messages not settled yet, a batch at a time: sent and queued
// ones by the gateway's id, "unknown" ones by their reference. An unknown message
// the gateway has never seen becomes "failed" and can be sent again. `limit` bounds
// how many are asked about (the automatic refresh asks about one batch). The store
// is read a batch at a time too.
const REFRESH_BATCH = 200;

async function* unsettledMessages() {
  for (const status of ['sent', 'queued', 'unknown']) {
    for await (const batch of db.messagesInState(status, REFRESH_BATCH)) {
      yield* batch.filter((m) => !m.demo && (m.gatewayId || status === 'unknown'));
    }
  }
}

// Asks about one batch and stores what changed; returns {changed} or {failure}.
async function refreshBatch(batch) {
  const byId = batch.filter((m) => m.status !== 'unknown');
  const unknown = batch.filter((m) => m.status === 'unknown');
  const answer = await sms.checkStatus(byId.map((m) => m.gatewayId), setting('smsApiKey'), unknown.map((m) => m.clientRef));
  if (!answer.ok) return { failure: answer };
  const changes = [];
  for (const m of byId) {
    const next = answer.states.get(m.gatewayId);
    if (next && next !== m.status) changes.push([m.id, { status: next }]);
  }
  for (const m of unknown) {
    const known = answer.byReference.get(m.clientRef);
    changes.push([m.id, known ? { status: known.status, gatewayId: known.id, error: '' } : { status: 'failed', error: 'not-received' }]);
  }
  if (changes.length) await db.updateMessages(changes);
  return { changed: changes.length };
}

async function refreshDelivery({ quiet = false, limit = Infinity } = {}) {
  if (state.refreshing) return;
  state.refreshing = true;
  let changed = 0;
  let failure = null;
  try {
    let batch = [];
    let asked = 0;
    const ask = async () => {
      const result = await refreshBatch(batch);
      failure = result.failure ?? null;
      changed += result.changed ?? 0;
      asked += batch.length;
      batch = [];
    };
    for await (const message of unsettledMessages()) {
      batch.push(message);
      if (batch.length === REFRESH_BATCH || asked + batch.length >= limit) await ask();
      if (failure || asked >= limit) break;
    }
    if (batch.length && !failure) await ask();
  } catch (error) {
    console.error('delivery refresh failed', error);
    failure = { error: 'bad-answer', status: 0 };
  } finally {
    state.refreshing = false;
  }
  if (failure) {
    if (!quiet) toast(errorText(failure), 'error');
    return;
  }
  if (!quiet) toast(t('statusUpdated', { n: changed }));
  if (changed && ['history', 'dashboard'].includes(state.screen) && !(quiet && document.activeElement?.closest('#view'))) await show(state.screen, { focus: !quiet });
}

// While the desk is open, one batch is asked about every "statusRefreshSeconds"
// (60 unless set; never more often than every 5 s).
function startAutoRefresh() {
  const seconds = Math.max(5, numberSetting('statusRefreshSeconds', 60));
  setInterval(() => {
    if (setting('smsApiKey') && !run.active) refreshDelivery({ quiet: true, limit: REFRESH_BATCH }).catch(() => {});
  }, seconds * 1000);
}

async function resend(messages) {
  const list = messages.filter((m) => RESENDABLE.has(m.status) && !m.demo);
  if (!list.length || run.active) return;
  const parts = list.reduce((n, m) => n + (m.parts || sms.countParts(m.text).parts), 0);
  if (!(await ask(t('confirmResend', { n: list.length, total: parts }), t('resend'), t('cancel')))) return;
  await show('compose');
  await runMessages(list);
}

async function resendAllFailed() {
  const list = [...(await db.messagesByStatus('failed')), ...(await db.messagesByStatus('interrupted'))].sort((a, b) => a.id - b.id);
  return resend(list);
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
  const [optOut, demoShown] = await Promise.all([loadOptOut(), db.hasDemoData()]);
  const input = (id, value, props = {}) => h('input', { id, value, ...props });
  const section = (title, ...children) => h('div', { class: 'card form' }, h('h2', {}, title), ...children);
  state.settingsDirty = false;
  const markDirty = () => { state.settingsDirty = true; };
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
  state.settingsDirty = false;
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

// ---- backup and leaving ----
// The shell copies an archive that is already on disk into its own backup folder. So
// the desk first writes its ZIP through "savefile", suggested under the backup folder
// (the save dialog starts there), and names it in "autobackup" only when it was
// saved there under the suggested name: the shell answers with the file name alone,
// so a file saved under another name may be in another folder, and it is then
// recorded as saved but not handed to the shell (no copy, no size warning).
function joinPath(folder, name) {
  return `${folder.replace(/[\\/]+$/, '')}/${name}`;
}

// The settings that a backup carries (the API key is not written into files).
const BACKUP_SETTINGS = ['uiLang', 'DarkMode', 'SystemNumber', 'smsGatewayUrl', 'smsRate', 'thermalWidth', 'thermalPaddingTop',
  'thermalPaddingRight', 'backupFolder', 'autobackup', 'statusRefreshSeconds'];

async function backupArchive() {
  const [contacts, groups, templates, optOut] = await Promise.all([db.listContacts(), db.listGroups(), loadTemplates(), loadOptOut()]);
  const settings = Object.fromEntries(BACKUP_SETTINGS.map((name) => [name, setting(name)]).filter(([, value]) => value !== ''));
  settings.templates = templates;
  settings.optOut = [...optOut];
  return files.backupZip({
    contacts: contacts.sort((a, b) => a.id - b.id),
    groups: groups.sort((a, b) => a.id - b.id),
    settings,
    schemaVersion: db.DB_VERSION,
    eachMessageBatch: (visit) => db.eachBatch('messages', 5000, visit),
  });
}

async function saveBackupZip() {
  const archive = await backupArchive();
  const folder = setting('backupFolder');
  const name = `quorin-backup-${new Date().toISOString().slice(0, 10)}.zip`;
  const saved = await bridge.saveFile(folder ? joinPath(folder, name) : name, await files.blobToBase64(archive));
  if (!saved.ok) return { ok: false };
  const inFolder = Boolean(folder) && saved.name === name;
  const path = inFolder ? joinPath(folder, saved.name) : saved.name;
  storeSetting('lastBackupAt', String(Date.now()));
  storeSetting('lastBackupName', saved.name);
  if (inFolder) {
    storeSetting('lastBackupPath', path);
    storeSetting('lastBackupSize', String(archive.size));
  }
  return { ok: true, path, size: archive.size, name: saved.name, inFolder };
}

function lastBackupLine() {
  const at = Number(setting('lastBackupAt', '0'));
  if (!at) return h('p', { id: 'last-backup', class: 'hint' }, t('lastBackupNever'));
  return h('p', { id: 'last-backup', class: 'hint', dataset: { at: String(at) } },
    t('lastBackup', { date: formatDate(at), name: setting('lastBackupName', '') }));
}

function backupWarning() {
  const at = Number(setting('lastBackupAt', '0'));
  if (at && Date.now() - at <= WEEK) return null;
  if (!at && state.demoWriting) return null;
  return h('p', { id: 'backup-old', class: 'banner', role: 'status' }, at ? t('backupOld', { date: formatDate(at) }) : t('backupNone'));
}

const autobackupOn = () => setting('autobackup') !== 'cancel';

// "autobackup" has no answer; the answer to a "getreg" sent after it comes once the
// shell has handled it, copy included.
async function handToShell(result) {
  if (!result.inFolder || !autobackupOn()) return;
  bridge.autobackup(result.path, result.size);
  await bridge.getreg('autobackup');
}

async function backupNow() {
  if (!bridge.available()) return toast(t('noShell'), 'error');
  const result = await saveBackupZip();
  if (!result.ok) return toast(t('notSaved'), 'error');
  await handToShell(result);
  toast(result.inFolder ? t('savedIn', { name: isolate(result.name), folder: isolate(setting('backupFolder')) }) : t('saved', { name: result.name }));
  // The backup lines change in place: the rest of the screen may hold unsaved edits.
  document.getElementById('last-backup')?.replaceWith(lastBackupLine());
  document.getElementById('backup-old')?.remove();
  return result;
}

async function exitApp() {
  if (!(await settingsLeaveAllowed())) return;
  if (run.active && !(await ask(t('exitWhileSending'), t('exit'), t('cancel')))) return;
  if (bridge.available() && autobackupOn()) {
    if (!setting('backupFolder')) {
      if (!(await ask(t('exitConfirmNoFolder'), t('exit'), t('cancel')))) return;
    } else {
      const result = await saveBackupZip();
      if (result.ok) await handToShell(result);
      else if (!(await ask(t('exitBackupFailed'), t('exit'), t('cancel')))) return;
    }
  }
  state.backupSent = true;
  bridge.end();
}

// Closing the window without the Exit button: the last archive saved in the backup
// folder is named again.
function backupOnLeave() {
  if (state.backupSent || !autobackupOn()) return;
  const path = setting('lastBackupPath');
  const size = setting('lastBackupSize');
  if (path && size) bridge.autobackup(path, size);
  state.backupSent = true;
}

// ---- restore ----
async function restoreScreen() {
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

// ---- About ----
// About names the program and its version in a sentence; a bridge that does not work
// is worth a line, a working one is not.
function openAbout() {
  const query = state.query ?? bridge.startQuery();
  const problem = !bridge.available() ? t('bridgeNone') : state.token ? '' : t('bridgeNoToken');
  const version = h('span', { id: 'about-ver', dir: 'ltr' }, query.ver || '—');
  const line = t('versionLine', { app: t('appName'), ver: '\u0000' }).split('\u0000');
  const dialog = h('dialog', { id: 'about', class: 'modal', 'aria-labelledby': 'about-title' },
    h('img', { src: 'imgs/logo.png', alt: '', class: 'about-logo' }),
    h('h2', { id: 'about-title' }, t('aboutTitle')),
    h('p', { id: 'about-version' }, line[0], version, line[1] ?? ''),
    h('p', { class: 'hint' }, h('span', { id: 'about-exe', dir: 'ltr' }, query.exe || '—')),
    problem ? h('p', { id: 'about-bridge', class: 'warn' }, `${t('bridge')}: ${problem}`) : null,
    h('button', { id: 'about-close', onclick: () => dialog.close() }, t('close')));
  trapFocus(dialog);
  dialog.addEventListener('close', () => dialog.remove());
  document.body.append(dialog);
  dialog.showModal();
  dialog.querySelector('#about-close').focus();
}

window.Quorin.app = { logoDelay, validateCompose, importContactsText, receiptLayout, show, normalizeSearch, refreshDelivery, backupArchive };
start().catch((error) => showStartFailure(error, 0));
