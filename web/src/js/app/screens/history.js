// The history: the messages newest first, a page at a time, searched and filtered,
// with receipts and sending again.
import { h, ask } from '../dom.js';
import { t, formatDate } from '../i18n.js';
import { normalizeSearch } from '../../shared/search.js';
import { dateRange } from '../../shared/dates.js';
import { db, sms, run, demoTag } from '../context.js';
import { show } from '../nav.js';
import { exportButtons } from '../data-export.js';
import { errorText, runMessages } from '../sending.js';
import { refreshDelivery } from '../delivery.js';
import { printReceipt } from '../receipts.js';

const statusBadge = (status) => h('span', { class: `badge status-${status}` }, t(status));

const RESENDABLE = new Set(['failed', 'interrupted']);
const PAGE_SIZE = 100;

async function draw() {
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
    const page = await db.messagesPage({ from, to, status: status.value, search: needle, after: last, limit: PAGE_SIZE });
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

export const historyScreen = { draw };
