// The dashboard: the figures of the store and two charts.
import { h } from '../dom.js';
import { t, language, formatNumber, formatDay } from '../i18n.js';
import { DAY, dayStart } from '../../shared/dates.js';
import { db, state } from '../context.js';
import { backupWarning } from '../backup.js';

// The charts drawn last; let go when the screen is left or drawn again.
let charts = [];

function dropCharts() {
  for (const chart of charts) chart.destroy();
  charts = [];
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

async function draw() {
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
  dropCharts();
  const dark = document.body.classList.contains('dark');
  const text = dark ? '#e5e7f0' : '#333a4d';
  const grid = dark ? 'rgba(255,255,255,0.1)' : 'rgba(0,0,0,0.08)';
  window.Chart.defaults.font.family = 'Samim, system-ui, sans-serif';
  window.Chart.defaults.color = text;
  const rtl = language() === 'fa';
  window.Chart.defaults.locale = rtl ? 'fa-IR' : 'en-US';
  const perDayCanvas = page.querySelector('#chart-per-day');
  const ratioCanvas = page.querySelector('#chart-ratio');
  if (perDayCanvas) charts.push(new window.Chart(perDayCanvas, {
    type: 'bar',
    data: { labels: days.map(formatDay), datasets: [{ label: t('chartPerDay'), data: perDay, backgroundColor: '#4557c9', borderRadius: 4 }] },
    options: {
      animation: false, maintainAspectRatio: false, plugins: { legend: { display: false } },
      scales: { x: { reverse: rtl, grid: { color: grid } }, y: { beginAtZero: true, ticks: { precision: 0 }, grid: { color: grid }, position: rtl ? 'right' : 'left' } },
    },
  }));
  const states = CHART_STATES;
  if (ratioCanvas) charts.push(new window.Chart(ratioCanvas, {
    type: 'doughnut',
    data: { labels: states.map((s) => t(s)), datasets: [{ data: states.map((s) => counts[s] ?? 0), backgroundColor: ['#15784f', '#4557c9', '#f5a524', '#c8323a'] }] },
    options: { animation: false, maintainAspectRatio: false, plugins: { legend: { position: 'bottom', rtl } } },
  }));
  page.dataset.charts = 'drawn';
}

export const dashboardScreen = { draw, leave: dropCharts };
