// The history's search against a plain filter over every message: the same rows, in
// the same order, on the same pages, after each way the desk writes messages, and in a
// store upgraded from the schema before the search index.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk } from './harness.mjs';
import { normalizeSearch } from '../../web/src/js/shared/search.js';

const HOUR = 3600000;
const BASE = Date.UTC(2026, 0, 1);
const STATES = ['delivered', 'sent', 'failed', 'queued'];
const NAMES = ['سارا احمدي', 'Sara Berg', 'علی كريمی', '', 'مريم\u200cكاظمی', 'Abbas', 'Nima'];
const TEXTS = [
  (i) => `سفارش ${i} آماده است.`,
  (i) => `Order #${i} shipped`,
  () => 'کد ۱۲۳۴ تخفیف ٥٦٧',
  () => 'تَخفیف  ویژه',
  (i) => `two\nlines ${i}`,
  // Characters the index writes in several bytes: one whose bytes spell "ab", an emoji.
  (i) => `\u8621 ${i} \ud83d\ude00`,
];
const phoneOf = (i) => `0912${String(1000000 + ((i * 7919) % 9000000)).padStart(7, '0')}`;

// Messages out of date order by id (an older message may come later), many sharing a
// date, so that a page's order depends on ids and on dates from several blocks.
function fixture(first, count) {
  return Array.from({ length: count }, (_, j) => {
    const i = first + j;
    return {
      name: NAMES[i % NAMES.length], phone: phoneOf(i), text: TEXTS[i % TEXTS.length](i),
      status: STATES[i % STATES.length], createdAt: BASE + ((i * 13) % 50) * HOUR, clientRef: `c-${i}`,
    };
  });
}

// [name, needle as typed]: pieces the folding must find whatever form they were typed in.
const NEEDLES = [
  ['the middle of a number', phoneOf(10).slice(4, 9)],
  ['the last digits of a number', phoneOf(123).slice(-4)],
  ['Persian digits of a text', '۱۲۳'],
  ['Arabic-Indic digits', '٥٦'],
  ['an Arabic letter form for a Persian one', 'علي'],
  ['a Persian form for a stored Arabic one', 'احمدی'],
  ['a name with its joiner left out', 'مریمکا'],
  ['a name and a number with the blank between', `berg ${phoneOf(1).slice(0, 6)}`],
  ['a number and the text after it', `${phoneOf(2).slice(-3)} کد`],
  ['a diacritic and a double blank folded', 'تخفیف ویژه'],
  ['a line break as a blank', 'two lines'],
  ['a character written in several bytes', '\u8621'],
  ['half of an emoji', '\ud83d'],
  ['letters that are also the bytes of another character', 'ab'],
  ['nothing', 'qqqq'],
  ['every message', '0'],
];
const FILTERS = [
  ['no filter', {}],
  ['failed', { status: 'failed' }],
  ['a range of hours', { from: BASE + 10 * HOUR, to: BASE + 30 * HOUR }],
  ['sent from an hour on', { status: 'sent', from: BASE + 20 * HOUR }],
  ['interrupted', { status: 'interrupted' }],
];

// The pages the plain filter gives: every message, newest first (ties: the higher id
// first), that passes, `limit` at a time.
function expectedPages(all, needle, { status = '', from = 0, to = Infinity }, limit) {
  const folded = normalizeSearch(needle);
  const hits = all.filter((m) => m.createdAt >= from && m.createdAt < to && (!status || m.status === status)
    && normalizeSearch(`${m.name ?? ''} ${m.phone} ${m.text}`).includes(folded));
  hits.sort((a, b) => b.createdAt - a.createdAt || b.id - a.id);
  const pages = [];
  for (let at = 0; at < hits.length || !pages.length; at += limit) {
    pages.push({ ids: hits.slice(at, at + limit).map((m) => m.id), more: at + limit < hits.length });
  }
  return pages;
}

// The pages the store gives, each asked for after the last row of the one before.
function storePages(page, cases, limit) {
  return page.evaluate(async ([list, limit]) => {
    const { db } = window.Quorin;
    const answers = [];
    for (const { needle, filter } of list) {
      const pages = [];
      let after = null;
      for (;;) {
        const { items, more } = await db.messagesPage({ ...filter, search: needle, after, limit });
        pages.push({ ids: items.map((m) => m.id), more });
        if (!more || pages.length > 1000) break;
        after = items[items.length - 1];
      }
      answers.push(pages);
    }
    return answers;
  }, [cases, limit]);
}

async function assertSearches(page, step, { fixtureIn = true, limit = 7 } = {}) {
  const all = await page.evaluate(() => window.Quorin.db.listMessages());
  const cases = NEEDLES.flatMap(([, needle]) => FILTERS.map(([, filter]) => ({ needle, filter })));
  const answers = await storePages(page, cases, limit);
  let i = 0;
  for (const [needleName, needle] of NEEDLES) {
    for (const [filterName, filter] of FILTERS) {
      assert.deepEqual(answers[i], expectedPages(all, needle, filter, limit), `${step}: ${needleName} (${needle}), ${filterName}`);
      i += 1;
    }
  }
  // The fixture is made so that each needle finds something (but the one for nothing).
  if (!fixtureIn) return;
  const found = NEEDLES.map(([, needle]) => expectedPages(all, needle, {}, limit)[0].ids.length);
  assert.ok(found.slice(0, -2).every((n) => n > 0), `${step}: every needle finds a message (${found})`);
}

const indexReady = async (page) => (await page.evaluate(() => window.Quorin.db.searchIndexState())).ready;

test('search: the index finds what a filter over every message finds, after every way of writing messages', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await page.evaluate(() => window.Quorin.db.buildSearchIndex());
  assert.equal(await indexReady(page), true);
  const steps = [
    ['the demo data of a first start', () => {}],
    ['batches stored at once', (db, [one, two]) => db.addMany('messages', one).then(() => db.addMany('messages', two)), [fixture(0, 400), fixture(400, 300)]],
    ['a run stored', (db, [run]) => db.addMessages(run), [fixture(700, 40).map(({ status, createdAt, ...m }) => m)]],
    ['states and texts changed', async (db) => {
      const all = await db.listMessages();
      await db.updateMessages(all.filter((m, i) => i % 9 === 0).map((m, i) => [m.id, i % 2 ? { status: 'failed' } : { text: 'Order qq shipped', status: 'sent' }]));
    }],
    ['the run left behind settled', (db) => db.settleLeftoverRun()],
    ['a backup restored: new messages under their own ids, and changed ones', async (db, [fresh]) => {
      const all = await db.listMessages();
      const changed = all.slice(0, 30).map((m, i) => ({ ...m, text: `restored ${i} ۱۲۳`, status: 'failed' }));
      await db.restoreRecords({ messages: [...fresh.map((m, i) => ({ ...m, id: 100000 + i * 97 })), ...changed] });
    }, [fixture(740, 60)]],
    ['demo data removed', (db) => db.removeDemoData()],
  ];
  for (const [name, step, args] of steps) {
    await page.evaluate(([source, values]) => (0, eval)(`(${source})`)(window.Quorin.db, values), [String(step), args ?? []]);
    await assertSearches(page, name, { fixtureIn: name !== steps[0][0] });
  }

  // Another page of the desk writes: this page's copy of the index is current again.
  const other = await desk.context.newPage();
  await other.goto(desk.address);
  await other.waitForSelector('body[data-ready="1"]', { timeout: 30000 });
  await other.evaluate((run) => window.Quorin.db.addMessages(run), fixture(800, 20));
  await other.evaluate(async () => {
    const all = await window.Quorin.db.listMessages();
    await window.Quorin.db.updateMessages(all.slice(0, 50).map((m) => [m.id, { status: 'queued' }]));
  });
  await other.close();
  await assertSearches(page, 'messages written by another page');

  // The store cleared and started again.
  await page.evaluate(async (run) => {
    const { db } = window.Quorin;
    await db.destroy();
    await db.addMany('messages', run);
  }, fixture(0, 50));
  assert.equal(await indexReady(page), true);
  await assertSearches(page, 'a new store', { fixtureIn: false });
  assert.deepEqual(desk.errors, []);
});

// More messages than the build reads at a time, so that it takes several steps.
test('search: a store of the schema before the index is searched as before until its index is built', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  // The store as the version before the index left it, with messages in it.
  await page.evaluate(async (messages) => {
    const { db } = window.Quorin;
    await db.destroy();
    const request = indexedDB.open(db.DB_NAME, 4);
    request.onupgradeneeded = () => {
      const store = request.result;
      const contacts = store.createObjectStore('contacts', { keyPath: 'id', autoIncrement: true });
      contacts.createIndex('phone', 'phone', { unique: true });
      contacts.createIndex('groupIds', 'groupIds', { multiEntry: true });
      const groups = store.createObjectStore('groups', { keyPath: 'id', autoIncrement: true });
      groups.createIndex('name', 'name', { unique: true });
      store.createObjectStore('meta', { keyPath: 'key' });
      const stored = store.createObjectStore('messages', { keyPath: 'id', autoIncrement: true });
      for (const [name, path] of [['createdAt', 'createdAt'], ['status', 'status'], ['gatewayId', 'gatewayId'], ['clientRef', 'clientRef'], ['statusCreated', ['status', 'createdAt']]]) stored.createIndex(name, path);
      for (const name of ['contacts', 'groups', 'messages']) request.transaction.objectStore(name).createIndex('demo', 'demo');
      for (const m of messages) stored.add(m);
      request.transaction.objectStore('meta').put({ key: 'demoSeeded', value: 'yes' });
    };
    await new Promise((resolve, reject) => {
      request.onsuccess = () => { request.result.close(); resolve(); };
      request.onerror = () => reject(request.error);
    });
  }, fixture(0, 5600));
  await desk.open();
  // The page read the old store and is not yet building its index.
  assert.equal(await indexReady(page), false);
  await assertSearches(page, 'upgraded, the index not built', { limit: 60 });
  await page.evaluate((run) => window.Quorin.db.addMessages(run), fixture(5600, 30));
  await assertSearches(page, 'upgraded, a run stored before the index is built', { limit: 60 });
  await page.evaluate(() => window.Quorin.db.buildSearchIndex());
  assert.equal(await indexReady(page), true);
  await assertSearches(page, 'upgraded, the index built', { limit: 60 });
  await page.evaluate(async () => {
    const all = await window.Quorin.db.listMessages();
    await window.Quorin.db.updateMessages(all.slice(0, 40).map((m) => [m.id, { status: 'failed', text: 'کد ۱۲۳' }]));
  });
  await assertSearches(page, 'upgraded, messages changed after the build', { limit: 60 });
  assert.deepEqual(desk.errors, []);
});
