import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { openDesk, gotoScreen, renderCount, waitForRender, waitFor, webRequire } from './harness.mjs';

const JSZip = webRequire('jszip');
const KEY = 'test-key-1234';

// The kept figures beside a count of every record, made here from a full read.
const keptAndCounted = (page) => page.evaluate(async () => {
  const { db } = window.Quorin;
  const kept = await db.storedCounts();
  const { contacts, messages } = await db.snapshot();
  const states = {};
  for (const m of messages) states[m.status] = (states[m.status] ?? 0) + 1;
  const nonZero = (counts) => Object.fromEntries(Object.entries(counts).filter(([, n]) => n !== 0).sort());
  return { kept: { contacts: kept.contacts, states: nonZero(kept.states) }, counted: { contacts: contacts.length, states: nonZero(states) } };
});

test('counts: the figures the dashboard shows follow every change of contacts and messages', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  // Each step changes the store the way one of the desk's actions does.
  const steps = [
    ['first start with demo data', () => {}],
    ['a new contact', (db) => db.saveContact({ name: 'Nima', phone: '09121110001' })],
    ['the same contact edited', async (db) => db.saveContact({ ...(await db.findContactByPhone('09121110001')), note: 'n' })],
    ['a duplicate refused', (db) => db.saveContact({ name: 'Other', phone: '+989121110001' }).catch(() => {})],
    ['a contact deleted', async (db) => db.deleteContact((await db.findContactByPhone('09121110001')).id)],
    ['a missing contact deleted', (db) => db.deleteContact(987654)],
    ['a run stored', (db) => db.addMessages(['09121110002', '09121110003', '09121110004'].map((phone) => ({ phone, text: 'x' })))],
    ['one message sent', async (db) => db.updateMessage((await db.messagesByStatus('pending'))[0].id, { status: 'queued' })],
    ['a patch that keeps the state', async (db) => db.updateMessage((await db.messagesByStatus('queued'))[0].id, { error: '' })],
    ['a batch of answers', async (db) => db.updateMessages((await db.messagesByStatus('queued')).map((m) => [m.id, { status: 'delivered' }]).concat([[987654, { status: 'failed' }]]))],
    ['the run left behind', (db) => db.settleLeftoverRun()],
    ['demo data removed', (db) => db.removeDemoData()],
    ['a backup merged', (db) => db.restoreRecords({
      contacts: [{ id: 50, name: 'Sara', phone: '09121110009' }],
      messages: [{ phone: '09121110009', text: 'a', status: 'sent', clientRef: 'r-1' }, { phone: '09121110009', text: 'b', status: 'failed', clientRef: 'r-2' }],
    })],
    ['the same backup with a changed state', (db) => db.restoreRecords({ messages: [{ phone: '09121110009', text: 'a', status: 'delivered', clientRef: 'r-1' }] })],
    ['many contacts at once', (db) => db.addMany('contacts', [{ name: 'A', phone: '09121110011' }, { name: 'B', phone: '09121110012' }])],
  ];
  for (const [name, step] of steps) {
    await page.evaluate(`(${step})(window.Quorin.db)`);
    const { kept, counted } = await keptAndCounted(page);
    assert.deepEqual(kept, counted, name);
  }
  const before = await renderCount(page);
  await page.evaluate(() => window.Quorin.app.show('dashboard'));
  await waitForRender(page, before, 'dashboard');
  const { counted } = await keptAndCounted(page);
  assert.equal(await page.textContent('#stat-contacts'), new Intl.NumberFormat('fa-IR').format(counted.contacts));
  assert.deepEqual(desk.errors, []);
});

test('counts: a store without them, or with figures of another schema, is counted once', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await page.evaluate(() => window.Quorin.db.addMessages([{ phone: '09121110002', text: 'x', status: 'failed' }]));
  const cases = [
    ['missing', () => window.Quorin.db.setMeta('counts', undefined)],
    ['of an older schema', () => window.Quorin.db.setMeta('counts', { schema: 3, contacts: 999, states: { failed: 999 } })],
  ];
  for (const [name, spoil] of cases) {
    await page.evaluate(spoil);
    const { kept, counted } = await keptAndCounted(page);
    assert.deepEqual(kept, counted, name);
    // Kept from now on: a change is added to the recounted figures.
    await page.evaluate(() => window.Quorin.db.addMessages([{ phone: '09121110003', text: 'y', status: 'failed' }]));
    const after = await keptAndCounted(page);
    assert.deepEqual(after.kept, after.counted, `${name}, then a change`);
  }
});

// 260 messages over ten days, runs of several messages sharing one time, in
// alternating states; the history shows a range of days and a state a page at a
// time, newest first, every message once.
test('history: a date range and a state are paged through in order, each message once', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  const day = 24 * 60 * 60 * 1000;
  const start = new Date(2025, 2, 1).getTime();
  await page.evaluate(async ([first, dayMs]) => {
    const { db } = window.Quorin;
    await db.removeDemoData();
    const messages = [];
    for (let i = 0; i < 260; i += 1) {
      messages.push({ phone: '09121110001', text: `m${i}`, status: i % 3 ? 'delivered' : 'failed', createdAt: first + Math.floor(i / 26) * dayMs + Math.floor(i / 4) * 1000 });
    }
    await db.addMany('messages', messages);
  }, [start, day]);
  const all = await page.evaluate(() => window.Quorin.db.listMessages());
  const iso = (time) => { const d = new Date(time); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`; };
  const cases = [
    { name: 'all', from: '', to: '', status: '' },
    { name: 'days 2 to 8', from: iso(start + 2 * day), to: iso(start + 8 * day), status: '' },
    { name: 'failed on days 2 to 8', from: iso(start + 2 * day), to: iso(start + 8 * day), status: 'failed' },
    { name: 'failed from day 9', from: iso(start + 9 * day), to: '', status: 'failed' },
    { name: 'delivered until day 0', from: '', to: iso(start), status: 'delivered' },
    // A search reads the store a window of time at a time: its pages hold the same rows.
    { name: 'm1 in all', from: '', to: '', status: '', search: 'm1' },
    { name: 'm2 failed', from: '', to: '', status: 'failed', search: 'm2' },
    { name: 'm4 on days 2 to 8', from: iso(start + 2 * day), to: iso(start + 8 * day), status: '', search: 'm4' },
    { name: 'no match', from: '', to: '', status: '', search: 'x' },
  ];
  await gotoScreen(page, 'history');
  for (const c of cases) {
    const low = c.from ? start + (Number(c.from.slice(-2)) - 1) * day : -Infinity;
    const high = c.to ? start + Number(c.to.slice(-2)) * day : Infinity;
    const expected = all.filter((m) => m.createdAt >= low && m.createdAt < high && (!c.status || m.status === c.status)
      && (!c.search || m.text.includes(c.search))).map((m) => m.text);
    await page.fill('#history-search', c.search ?? '');
    await page.fill('#history-from', c.from);
    await page.fill('#history-to', c.to);
    await page.selectOption('#history-status', c.status);
    await page.waitForSelector(`#history-table[data-query="${c.from}|${c.to}|${c.status}|${c.search ?? ''}"]`, { state: 'attached' });
    while (await page.isVisible('#history-more')) {
      const shown = await page.locator('#history-table tbody tr').count();
      await page.click('#history-more');
      await page.waitForFunction((n) => document.querySelectorAll('#history-table tbody tr').length > n, shown);
    }
    const texts = await page.$$eval('#history-table tbody tr td.text > span:first-child', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(texts, expected, c.name);
  }
});

test('delivery refresh: the store is read and the gateway asked a batch at a time', async (t) => {
  const asked = [];
  const httpHandler = (request) => {
    const body = JSON.parse(request.body);
    asked.push(body.ids.length + (body.references ?? []).length);
    return { status: 200, body: JSON.stringify({ messages: body.ids.map((id) => ({ id, status: 'delivered' })) }) };
  };
  const desk = await openDesk(t, { shellOptions: { settings: { smsApiKey: KEY }, httpHandler } });
  const { page } = desk;
  await desk.open();
  await page.evaluate(async () => {
    const { db } = window.Quorin;
    const messages = Array.from({ length: 450 }, (_, i) => ({ phone: '09121110001', text: `m${i}`, status: i % 2 ? 'sent' : 'queued', gatewayId: `gw-${i}` }));
    await db.addMany('messages', messages);
  });
  await gotoScreen(page, 'history');
  await page.click('#history-refresh');
  await waitFor(() => asked.reduce((a, b) => a + b, 0) === 450);
  await page.waitForFunction(async () => (await window.Quorin.db.countByStatus('delivered')) >= 450, null, { timeout: 20000 });
  assert.deepEqual(asked, [200, 200, 50]);
  const { kept, counted } = await keptAndCounted(page);
  assert.deepEqual(kept, counted);
});

test('backup: messages over several batches, read once, make a whole archive that real readers open', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { backupFolder: '/tmp/backups' } } });
  const { page, shell } = desk;
  await desk.open();
  const total = await page.evaluate(async () => {
    const { db } = window.Quorin;
    const messages = Array.from({ length: 5600 }, (_, i) => ({ phone: '09121110001', text: `پیام «${i}», "quoted"\nline`, status: 'delivered', createdAt: 1700000000000 + i }));
    await db.addMany('messages', messages);
    return (await db.snapshot()).messages.length;
  });
  await gotoScreen(page, 'settings');
  await page.click('#backup-now');
  await waitFor(() => shell.saved.length === 1);
  const archive = await JSZip.loadAsync(await readFile(shell.saved[0]), { checkCRC32: true });
  const messages = JSON.parse(await archive.file('messages.json').async('string'));
  assert.equal(messages.length, total);
  assert.equal(messages.at(-1).text, 'پیام «5599», "quoted"\nline');
  const csv = await archive.file('messages.csv').async('string');
  assert.equal(csv.split('\r\n').length, total + 1);
  assert.equal(Number(shell.settings.get('lastBackupSize')), (await readFile(shell.saved[0])).length);
});
