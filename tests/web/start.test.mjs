import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, waitFor } from './harness.mjs';

// On a first run the dashboard is drawn from the demo records while the store still
// commits them. These tests hold or break that commit and compare what the screen
// showed with what the store holds.

// Holds the events that tell the page of one step of the store until
// window.releaseHeld(): the step is done by then, but the page does not learn it.
// "demo-commit": the "complete" of the demo write (the one read-write transaction over
// the meta store; any other write passes); "open": the "success" of the store's open.
function holdStoreEvents(what) {
  const held = [];
  let holding = true;
  const [prototype, type, matches] = what === 'open'
    ? [IDBRequest.prototype, 'success', (target) => target instanceof IDBOpenDBRequest]
    : [IDBTransaction.prototype, 'complete', (target) => target.mode === 'readwrite' && target.objectStoreNames.contains('meta')];
  const listen = prototype.addEventListener;
  prototype.addEventListener = function addEventListener(name, listener, options) {
    if (name !== type || !matches(this)) return listen.call(this, name, listener, options);
    return listen.call(this, name, (event) => {
      if (holding) held.push(() => listener.call(this, event));
      else listener.call(this, event);
    }, options);
  };
  window.releaseHeld = () => {
    holding = false;
    for (const deliver of held.splice(0)) deliver();
  };
}

// Makes the demo write fail: the first message is added twice, so the second add
// breaks the unique key and the transaction is aborted.
function breakDemoWrite() {
  const add = IDBObjectStore.prototype.add;
  IDBObjectStore.prototype.add = function addTwice(value, key) {
    const request = add.call(this, value, key);
    if (this.name === 'messages' && value?.demo && value.id === 1) add.call(this, value, key);
    return request;
  };
}

// Makes the creation of the store fail once it has begun: the creating transaction is
// aborted at its last index.
function abortStoreCreation() {
  const createIndex = IDBObjectStore.prototype.createIndex;
  IDBObjectStore.prototype.createIndex = function createAndAbort(name, keyPath, options) {
    const index = createIndex.call(this, name, keyPath, options);
    if (name === 'statusCreated') this.transaction.abort();
    return index;
  };
}

const shown = (page) => page.evaluate(() => ({
  stats: ['stat-contacts', 'stat-today', 'stat-ratio', 'stat-failed'].map((id) => document.getElementById(id).textContent),
  perDay: window.Chart.getChart('chart-per-day').data.datasets[0].data,
  states: window.Chart.getChart('chart-ratio').data.datasets[0].data,
  banner: !document.getElementById('demo-banner').hidden,
}));

test('first start: the dashboard drawn while the demo data is written shows what the store then holds', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await page.addInitScript(holdStoreEvents, 'demo-commit');
  await desk.open();
  await page.waitForSelector('.dashboard[data-charts="drawn"]');
  const whileWriting = await shown(page);
  assert.equal(whileWriting.banner, true);

  await page.evaluate(() => window.releaseHeld());
  const stored = await page.evaluate(async () => ({
    contacts: (await window.Quorin.db.listContacts()).length,
    messages: (await window.Quorin.db.listMessages()).length,
  }));
  assert.ok(stored.contacts > 0 && stored.messages > 0, 'the demo data is stored');
  assert.equal(whileWriting.perDay.reduce((a, b) => a + b, 0), stored.messages);

  await page.evaluate(() => window.Quorin.app.show('dashboard'));
  await page.waitForSelector('.dashboard[data-charts="drawn"]');
  assert.deepEqual(await shown(page), whileWriting);
  assert.deepEqual(desk.errors, []);
});

test('first start: when the demo data cannot be written, the dashboard is drawn again from the store', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await page.addInitScript(breakDemoWrite);
  await desk.open();
  // Drawn again from the empty store: both charts say there is no data yet.
  await page.waitForFunction(() => document.querySelector('.dashboard[data-charts="drawn"]')
    && document.getElementById('demo-banner').hidden
    && document.querySelectorAll('.chart .no-data').length === 2);
  assert.equal(await page.evaluate(async () => (await window.Quorin.db.snapshot()).messages.length), 0);
  const stats = await page.evaluate(() => ['stat-contacts', 'stat-failed'].map((id) => document.getElementById(id).textContent));
  assert.deepEqual(stats, ['۰', '۰']);
  assert.deepEqual(desk.errors, []);
});

test('first start: the dashboard is drawn from the demo records before the new store has finished opening', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await page.addInitScript(holdStoreEvents, 'open');
  await page.goto(desk.address);
  await page.waitForSelector('.dashboard[data-charts="drawn"]');
  const whileOpening = await shown(page);
  assert.equal(whileOpening.banner, true);
  assert.ok(whileOpening.perDay.some((n) => n > 0));

  await page.evaluate(() => window.releaseHeld());
  const stored = await page.evaluate(async () => {
    const { db } = window.Quorin;
    const again = await db.fillOnce('demoSeeded', () => ({}));
    return { again, messages: (await db.snapshot()).messages.length };
  });
  assert.equal(stored.again, null, 'the demo data is written once');
  assert.equal(stored.messages, whileOpening.perDay.reduce((a, b) => a + b, 0));

  await page.evaluate(() => window.Quorin.app.show('dashboard'));
  await page.waitForSelector('.dashboard[data-charts="drawn"]');
  assert.deepEqual(await shown(page), whileOpening);
  assert.deepEqual(desk.errors, []);
});

test('first start: a store whose creation fails after the dashboard was drawn gives way to the start failure', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await page.addInitScript(abortStoreCreation);
  await page.goto(desk.address);
  await page.waitForSelector('#start-failure');
  await page.waitForSelector('body[data-splash="done"]', { state: 'attached' });
  assert.equal(await page.getAttribute('body', 'data-failed'), 'AbortError');
  assert.equal(await page.isVisible('#view'), false);
  assert.deepEqual(desk.errors, []);
});

test('first start: the address is remembered as the data\'s only once the demo data is stored', async (t) => {
  const desk = await openDesk(t);
  const { page, shell } = desk;
  await page.addInitScript(holdStoreEvents, 'demo-commit');
  await desk.open();
  await page.waitForSelector('.dashboard[data-charts="drawn"]');
  // A start left now would find an empty store: it must fill it, not offer a restore.
  // The shell answers calls in order: once a later "getreg" is answered, every call
  // the page made before has been handled.
  await page.evaluate(() => window.Quorin.bridge.getreg('DarkMode'));
  assert.equal(shell.settings.get('deskOrigin'), undefined);

  await page.evaluate(() => window.releaseHeld());
  await waitFor(() => shell.settings.get('deskOrigin') === new URL(desk.address).origin);
  assert.deepEqual(desk.errors, []);
});
