import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen, waitFor } from './harness.mjs';

const KEY = 'test-key-1234';
const numbers = (prefix, n) => Array.from({ length: n }, (_, i) => `0912${prefix}${String(i).padStart(7 - String(prefix).length, '0')}`);
const sentBodies = (shell) => shell.httpRequests.filter((r) => r.url.endsWith('/messages')).map((r) => JSON.parse(r.body));

// A gateway whose answers the test chooses: `next(body)` gives {status, body} per
// message request, or a promise the test settles later; status requests are answered
// from `known` (reference -> state).
function scriptedGateway() {
  const gateway = {
    known: new Map(),
    next: () => ({ status: 200, body: JSON.stringify({ id: `gw-${Math.random()}`, status: 'delivered' }) }),
    handler: (request) => {
      const body = JSON.parse(request.body);
      if (request.url.endsWith('/status')) {
        const messages = (body.references ?? []).filter((ref) => gateway.known.has(ref)).map((reference) => ({ id: `gw-${reference}`, reference, status: gateway.known.get(reference) }));
        return { status: 200, body: JSON.stringify({ messages }) };
      }
      return gateway.next(body);
    },
  };
  return gateway;
}

async function openSender(t, gateway, settings = {}) {
  const desk = await openDesk(t, { shellOptions: { settings: { smsApiKey: KEY, smsRate: '50', SystemNumber: '3000', ...settings }, httpHandler: gateway.handler } });
  await desk.open();
  return desk;
}

async function startSend(page, to, text = 'hello') {
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', to.join('\n'));
  await page.fill('#compose-text', text);
  await page.click('#compose-send');
  await page.click('#ask-yes');
}

const statesByPhone = (page) => page.evaluate(async () => Object.fromEntries((await window.Quorin.db.snapshot()).messages.filter((m) => !m.demo).map((m) => [m.phone, m.status])));
const storedRefs = (page) => page.evaluate(async () => Object.fromEntries((await window.Quorin.db.snapshot()).messages.filter((m) => !m.demo).map((m) => [m.phone, m.clientRef])));

test('sending: a double click sends each message once, each with a reference of its own', async (t) => {
  const gateway = scriptedGateway();
  const desk = await openSender(t, gateway);
  const { page, shell } = desk;
  const to = numbers(1, 25);
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', to.join('\n'));
  await page.fill('#compose-text', 'once');
  // Two clicks in one task: the second must find the guard already taken.
  await page.evaluate(() => {
    const send = document.getElementById('compose-send');
    send.click();
    send.click();
  });
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  assert.equal(await page.locator('dialog').count(), 0);
  const bodies = sentBodies(shell);
  assert.equal(bodies.length, to.length);
  assert.deepEqual(bodies.map((b) => b.to).sort(), [...to].sort());
  const refs = await storedRefs(page);
  for (const body of bodies) assert.equal(body.reference, refs[body.to]);
  assert.equal(new Set(Object.values(refs)).size, to.length);
});

test('sending: no answer leaves a message "unknown" until the refresh asks by its reference; Resend reuses it', async (t) => {
  const gateway = scriptedGateway();
  gateway.next = () => ({ status: 0, body: '' });
  const desk = await openSender(t, gateway);
  const { page, shell } = desk;
  const [arrived, lost] = numbers(2, 2);
  await startSend(page, [arrived, lost]);
  await page.waitForSelector('#send-summary');
  assert.deepEqual(await statesByPhone(page), { [arrived]: 'unknown', [lost]: 'unknown' });
  await gotoScreen(page, 'history');
  assert.equal(await page.locator('#history-table tr[data-status="unknown"] .resend').count(), 0, 'not offered before the refresh');

  const refs = await storedRefs(page);
  gateway.known.set(refs[arrived], 'delivered');
  await page.click('#history-refresh');
  await page.waitForSelector(`#history-table tr[data-status="failed"]:has-text("${lost}") .resend`);
  assert.deepEqual(await statesByPhone(page), { [arrived]: 'delivered', [lost]: 'failed' });
  const asked = JSON.parse(shell.httpRequests.at(-1).body);
  assert.deepEqual([...asked.references].sort(), [refs[arrived], refs[lost]].sort());

  gateway.next = () => ({ status: 200, body: '{"id":"gw-again","status":"delivered"}' });
  await page.click(`#history-table tr:has-text("${lost}") .resend`);
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  const again = sentBodies(shell).at(-1);
  assert.equal(again.to, lost);
  assert.equal(again.reference, refs[lost]);
  assert.equal((await statesByPhone(page))[lost], 'delivered');
});

test('bulk run: progress and Stop come back with the compose screen; stopped rows are interrupted and resent', async (t) => {
  const gateway = scriptedGateway();
  const held = [];
  gateway.next = () => new Promise((resolve) => held.push(() => resolve({ status: 200, body: '{"id":"gw-h","status":"delivered"}' })));
  const desk = await openSender(t, gateway);
  const { page, shell } = desk;
  const to = numbers(3, 5);
  await startSend(page, to);
  await waitFor(() => held.length === 1);
  await gotoScreen(page, 'history');
  await gotoScreen(page, 'compose');
  assert.equal(await page.isVisible('#send-progress'), true);
  assert.equal(await page.isDisabled('#compose-send'), true);
  await page.click('#send-stop');
  held.shift()();
  await page.waitForSelector('#send-summary');
  assert.equal(await page.isVisible('#send-skipped'), true);
  const states = await statesByPhone(page);
  assert.deepEqual(to.map((n) => states[n]), ['delivered', 'interrupted', 'interrupted', 'interrupted', 'interrupted']);

  gateway.next = () => ({ status: 200, body: '{"id":"gw-r","status":"delivered"}' });
  const refs = await storedRefs(page);
  await gotoScreen(page, 'history');
  await page.click('#resend-failed');
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  const resent = sentBodies(shell).slice(1);
  assert.deepEqual(resent.map((b) => b.to), to.slice(1));
  for (const body of resent) assert.equal(body.reference, refs[body.to]);
  assert.ok(Object.values(await statesByPhone(page)).every((s) => s === 'delivered'));
});

test('bulk run: an error inside the run still clears the run, so Send works again', async (t) => {
  const gateway = scriptedGateway();
  const desk = await openSender(t, gateway);
  const { page, shell } = desk;
  await page.evaluate(() => {
    const { db } = window.Quorin;
    const update = db.updateMessage;
    let broken = false;
    db.updateMessage = (id, patch) => {
      if (patch.status === 'delivered' && !broken) {
        broken = true;
        return Promise.reject(new Error('disk full'));
      }
      return update(id, patch);
    };
  });
  await startSend(page, numbers(4, 2));
  await page.waitForSelector('#send-summary');
  assert.equal(await page.isDisabled('#compose-send'), false);
  const before = sentBodies(shell).length;
  await startSend(page, numbers(5, 1));
  await page.waitForSelector('#send-summary');
  assert.equal(sentBodies(shell).length, before + 1);
});

test('bulk run: after a reload no row stays pending: unsent rows are interrupted, the one on its way unknown', async (t) => {
  const gateway = scriptedGateway();
  let count = 0;
  gateway.next = () => (++count === 1 ? { status: 200, body: '{"id":"gw-1","status":"delivered"}' } : new Promise(() => {}));
  const desk = await openSender(t, gateway);
  const { page } = desk;
  const to = numbers(6, 4);
  await startSend(page, to);
  await waitFor(() => count === 2);
  await desk.open();
  await page.waitForSelector('.toast.error');
  const states = await statesByPhone(page);
  assert.deepEqual(to.map((n) => states[n]), ['delivered', 'unknown', 'interrupted', 'interrupted']);
});

// Gateway trouble: each case is the sequence of answers the gateway gives, in order.
test('gateway trouble: 429 is retried for the same message; unreachable and 401/403 stop the run', async (t) => {
  const rateLimited = (extra = {}) => ({ status: 429, body: JSON.stringify({ error: 'slow down', ...extra }) });
  const ok = { status: 200, body: '{"id":"gw-ok","status":"delivered"}' };
  const cases = [
    { name: '429 with retryAfter', answers: [rateLimited({ retryAfter: 0.05 }), ok], recipients: 1, requests: 2, states: ['delivered'] },
    { name: '429 with back-off', answers: [rateLimited(), rateLimited(), ok], recipients: 1, requests: 3, states: ['delivered'] },
    { name: 'unreachable in a row', answers: [{ status: 0, body: '' }], recipients: 5, requests: 3, states: ['unknown', 'unknown', 'unknown', 'interrupted', 'interrupted'], shown: '#send-stopped-unreachable' },
    { name: '403', answers: [{ status: 403, body: '{"error":"forbidden"}' }], recipients: 3, requests: 1, states: ['failed', 'interrupted', 'interrupted'], shown: '#send-error[data-error="unauthorized"]' },
  ];
  const gateway = scriptedGateway();
  const desk = await openSender(t, gateway, { smsBackoffMs: '20' });
  const { page, shell } = desk;
  for (const [i, c] of cases.entries()) {
    const answers = [...c.answers];
    gateway.next = () => (answers.length > 1 ? answers.shift() : answers[0]);
    const before = sentBodies(shell).length;
    const to = numbers(70 + i, c.recipients);
    await startSend(page, to);
    await page.waitForSelector('#send-summary');
    const bodies = sentBodies(shell).slice(before);
    assert.equal(bodies.length, c.requests, c.name);
    if (c.recipients === 1) assert.equal(new Set(bodies.map((b) => `${b.to} ${b.reference}`)).size, 1, `${c.name}: the same message`);
    const states = await statesByPhone(page);
    assert.deepEqual(to.map((n) => states[n]), c.states, c.name);
    if (c.shown) assert.equal(await page.isVisible(c.shown), true, c.name);
  }
});

test('sending: the confirmation names recipients × parts, and No sends nothing', async (t) => {
  const gateway = scriptedGateway();
  const desk = await openSender(t, gateway);
  const { page, shell } = desk;
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', numbers(8, 3).join(', '));
  await page.fill('#compose-text', 'س'.repeat(71)); // two parts
  await page.click('#compose-send');
  const question = await page.textContent('#ask-text');
  for (const figure of ['۳', '۲', '۶']) assert.ok(question.includes(figure), question);
  await page.click('#ask-no');
  await page.waitForSelector('dialog', { state: 'detached' });
  assert.equal(sentBodies(shell).length, 0);
  assert.equal(await page.evaluate(async () => (await window.Quorin.db.snapshot()).messages.filter((m) => !m.demo).length), 0);
});
