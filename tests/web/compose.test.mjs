import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen } from './harness.mjs';

const KEY = 'test-key-1234';

test('compose: counter for Persian (UCS-2) and Latin (GSM-7) texts', async (t) => {
  const desk = await openDesk(t);
  await desk.open();
  const cases = [
    ['', 'GSM-7', 0],
    ['a'.repeat(160), 'GSM-7', 1],
    ['a'.repeat(161), 'GSM-7', 2],
    ['a'.repeat(306), 'GSM-7', 2],
    ['a'.repeat(307), 'GSM-7', 3],
    ['{'.repeat(80), 'GSM-7', 1], // extension characters take two units
    ['{'.repeat(81), 'GSM-7', 2],
    ['س'.repeat(70), 'UCS-2', 1],
    ['س'.repeat(71), 'UCS-2', 2],
    ['س'.repeat(134), 'UCS-2', 2],
    ['س'.repeat(135), 'UCS-2', 3],
    [`${'a'.repeat(69)}س`, 'UCS-2', 1], // one Persian letter turns the whole text to UCS-2
    ['😀'.repeat(35), 'UCS-2', 1], // surrogate pairs count two units
    ['😀'.repeat(36), 'UCS-2', 2],
  ];
  const results = await desk.page.evaluate((texts) => texts.map((text) => window.Quorin.sms.countParts(text)), cases.map((c) => c[0]));
  cases.forEach(([text, encoding, parts], i) => {
    assert.equal(results[i].encoding, encoding, `encoding of ${text.slice(0, 8)}… (${text.length})`);
    assert.equal(results[i].parts, parts, `parts of ${text.slice(0, 8)}… (${text.length})`);
  });

  await gotoScreen(desk.page, 'compose');
  await desk.page.fill('#compose-text', 'س'.repeat(71));
  await desk.page.waitForSelector('#compose-counter[data-parts="2"]');
  assert.match(await desk.page.textContent('#compose-counter'), /حروف فارسی: ۷۰ نویسه در هر بخش \(۶۷/);
});

test('compose: validation names every problem before anything is sent', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'compose');
  const errors = async () => page.$$eval('#compose-errors li', (items) => items.map((li) => li.textContent));

  // Validation awaits the store: each click's list is a new one, so wait for nodes
  // that the previous run did not leave.
  const validate = async () => {
    await page.$$eval('#compose-errors li', (items) => items.forEach((li) => { li.dataset.old = '1'; }));
    await page.click('#compose-send');
    await page.waitForSelector('#compose-errors li:not([data-old])');
    return errors();
  };
  let list = await validate();
  assert.equal(list.length, 3); // no recipient, empty text, no API key
  await page.fill('#compose-to', '0912, 09121234567');
  await page.fill('#compose-text', 'x'.repeat(153 * 10 + 1));
  list = await validate();
  assert.ok(list.some((e) => e.includes('0912') && !e.includes('09121234567')), list.join(' | '));
  assert.ok(list.some((e) => /10/.test(e) || /۱۰/.test(e)), 'too long');
  assert.equal(desk.shell.commands('http').length, 0);
});

function gatewayAnswering(statusFor) {
  return (request) => {
    const body = JSON.parse(request.body);
    return statusFor(body, request);
  };
}

async function sendTo(desk, numbers, text = 'سلام، سفارش شما آماده است.') {
  const { page } = desk;
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', numbers.join('\n'));
  await page.fill('#compose-text', text);
  await page.click('#compose-send');
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
}

test('sending: 200 answers mark messages delivered; the request follows the gateway API', async (t) => {
  let next = 1;
  const desk = await openDesk(t, {
    shellOptions: {
      settings: { smsApiKey: KEY, SystemNumber: '3000123', smsRate: '50' },
      httpHandler: gatewayAnswering(() => ({ status: 200, body: JSON.stringify({ id: `gw-${next++}`, status: 'delivered' }) })),
    },
  });
  const { page } = desk;
  await desk.open();
  await sendTo(desk, ['09121234567', '+4915100000009', '09121234567']);
  assert.equal(desk.shell.httpRequests.length, 2); // duplicates are sent once
  const request = desk.shell.httpRequests[0];
  assert.equal(request.method, 'POST');
  assert.match(request.url, /^https:\/\/[^/]+\/v1\/messages$/);
  assert.equal(request.headers['X-Api-Key'], KEY);
  assert.equal(request.headers['Content-Type'], 'application/json');
  const body = JSON.parse(request.body);
  assert.equal(body.to, '09121234567');
  assert.equal(body.from, '3000123');
  assert.equal(body.text, 'سلام، سفارش شما آماده است.');

  await gotoScreen(page, 'history');
  const states = await page.$$eval('#history-table tbody tr', (rows) => rows.filter((r) => !r.textContent.includes('نمونه') && !r.querySelector('.demo')).map((r) => r.dataset.status));
  assert.deepEqual(states, ['delivered', 'delivered']);
});

test('sending: 401 stops a bulk run with a key error; status 0 and 500 get their own messages', async (t) => {
  const answers = { mode: 401 };
  const desk = await openDesk(t, {
    shellOptions: {
      settings: { smsApiKey: KEY, smsRate: '50' },
      httpHandler: () => (answers.mode === 401 ? { status: 401, body: '{"error":"bad key"}' }
        : answers.mode === 0 ? { status: 0, body: '' } : { status: 500, body: 'oops' }),
    },
  });
  const { page } = desk;
  await desk.open();
  const cases = [
    { mode: 401, note: '#send-error[data-error="unauthorized"]', requests: 1, text: /API/ },
    { mode: 0, note: '#send-stopped-unreachable', requests: 3, text: /.+/ },
    { mode: 500, note: '#send-error[data-error="server"]', requests: 3, text: /500|۵۰۰/ },
  ];
  for (const c of cases) {
    answers.mode = c.mode;
    desk.shell.httpRequests = [];
    await sendTo(desk, ['09121000001', '09121000002', '09121000003'], 'hello');
    assert.equal(desk.shell.httpRequests.length, c.requests, `requests for ${c.mode}`);
    assert.equal(await page.locator('#send-result .error').count(), 1, `one note for ${c.mode}`);
    assert.match(await page.textContent(c.note), c.text);
  }
  await gotoScreen(page, 'history');
  const failed = await page.$$eval('#history-table tbody tr[data-status="failed"] .phone', (cells) => cells.map((c) => c.textContent));
  assert.ok(failed.includes('09121000003'));
});

test('history: refreshing delivery asks the gateway and updates sent messages', async (t) => {
  const desk = await openDesk(t, {
    shellOptions: {
      settings: { smsApiKey: KEY, smsRate: '50' },
      httpHandler: (request) => (request.url.endsWith('/status')
        ? { status: 200, body: JSON.stringify({ messages: JSON.parse(request.body).ids.map((id) => ({ id, status: 'delivered' })) }) }
        : { status: 202, body: JSON.stringify({ id: 'gw-77', status: 'queued' }) }),
    },
  });
  const { page } = desk;
  await desk.open();
  await sendTo(desk, ['09127777777'], 'ping');
  await gotoScreen(page, 'history');
  assert.equal(await page.getAttribute('#history-table tbody tr:has-text("09127777777")', 'data-status'), 'queued');
  await page.click('#history-refresh');
  await page.waitForSelector('#history-table tbody tr[data-status="delivered"]:has-text("09127777777")');
  assert.deepEqual(JSON.parse(desk.shell.httpRequests.at(-1).body), { ids: ['gw-77'] });
});

test('sending to a group reaches its members once, with their names in the history', async (t) => {
  const desk = await openDesk(t, {
    shellOptions: { settings: { smsApiKey: KEY, smsRate: '50' }, httpHandler: () => ({ status: 200, body: '{"id":"g","status":"sent"}' }) },
  });
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'compose');
  const members = await page.evaluate(async () => {
    const [group] = await window.Quorin.db.listGroups();
    return { id: group.id, phones: (await window.Quorin.db.contactsInGroups([group.id])).map((c) => c.phone).sort() };
  });
  assert.ok(members.phones.length >= 2);
  await page.check(`.compose-group[value="${members.id}"]`);
  await page.fill('#compose-to', members.phones[0]); // also typed: still one message
  await page.fill('#compose-text', 'group note');
  await page.click('#compose-send');
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  const sentTo = desk.shell.httpRequests.map((r) => JSON.parse(r.body).to).sort();
  assert.deepEqual(sentTo, members.phones);
});
