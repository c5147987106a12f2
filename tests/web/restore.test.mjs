import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { openDesk, gotoScreen, waitFor } from './harness.mjs';

const KEY = 'test-key-1234';

// Everything the desk keeps: the stores (without the demo records' timing) and the
// settings a backup carries.
const everything = (page) => page.evaluate(async () => {
  const { db } = window.Quorin;
  const snapshot = await db.snapshot();
  const byId = (a, b) => a.id - b.id;
  return {
    contacts: snapshot.contacts.sort(byId),
    groups: snapshot.groups.sort(byId),
    messages: snapshot.messages.sort(byId),
    templates: await db.getMeta('templates'),
    optOut: await db.getMeta('optOut'),
  };
});

// Fills the desk the way a user would leave it: contacts in groups with notes, messages
// in every state, a template and an opt-out list, and changed settings.
async function fillDesk(page) {
  await page.evaluate(async () => {
    const { db } = window.Quorin;
    await db.removeDemoData();
    const shop = await db.addGroup('مشتریان');
    const friends = await db.addGroup('Friends');
    const a = await db.saveContact({ name: 'علی رضایی', phone: '09121110001', groupIds: [shop], note: 'طبقهٔ دوم' });
    await db.saveContact({ name: 'Sara', phone: '+4915100000001', groupIds: [shop, friends] });
    const states = ['delivered', 'sent', 'queued', 'failed', 'unknown', 'interrupted'];
    await db.addMessages(states.map((status, i) => ({ phone: '09121110001', name: 'علی رضایی', contactId: a, text: `پیام ${i} «${status}»`, status, gatewayId: i % 2 ? `gw-${i}` : '', createdAt: 1700000000000 + i * 1000 })));
    await db.setMeta('templates', [{ name: 'سلام', text: 'سلام {name}' }]);
    await db.setMeta('optOut', ['09129990000']);
  });
}

async function saveFullBackup(desk) {
  const { page, shell } = desk;
  await gotoScreen(page, 'settings');
  const before = shell.saved.length;
  await page.click('#backup-now');
  await waitFor(() => shell.saved.length === before + 1);
  // The archive is not in the (made-up) backup folder, so the shell's copy fails and
  // the desk says so.
  await page.click('#backup-close');
  await page.waitForSelector('#last-backup[data-at]');
  return shell.saved.at(-1);
}

async function restoreFile(page, file) {
  if (await page.getAttribute('#view', 'data-screen') !== 'restore') {
    await gotoScreen(page, 'settings');
    await page.click('#restore-open');
  }
  // A report of an earlier restore is still shown until this one's replaces it.
  await page.$$eval('#restore-report > *', (nodes) => nodes.forEach((node) => { node.dataset.old = '1'; }));
  await page.setInputFiles('#restore-file', file);
  await page.waitForSelector('#restore-report:not([hidden]) #restore-table:not([data-old]), #restore-error:not([data-old])');
  return page.$$eval('#restore-table tbody tr', (rows) => Object.fromEntries(rows.map((row) => [row.dataset.kind,
    Object.fromEntries([...row.querySelectorAll('td')].map((td) => [td.dataset.what, Number(td.dataset.n)]))])));
}

const DESK_SETTINGS = { SystemNumber: '3000123', DarkMode: '1', uiLang: 'en', smsRate: '5', backupFolder: '/tmp/backups', smsApiKey: KEY };

test('restore: a full backup restored into an empty store gives the same desk back', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: DESK_SETTINGS } });
  const { page, shell } = desk;
  await desk.open();
  await fillDesk(page);
  const before = await everything(page);
  const zip = await saveFullBackup(desk);

  // The store is emptied and the settings are forgotten, as on another machine.
  await page.evaluate(() => window.Quorin.db.destroy());
  for (const name of ['SystemNumber', 'DarkMode', 'uiLang', 'smsRate']) shell.settings.delete(name);
  await page.evaluate(() => localStorage.clear());
  await desk.open();
  await page.evaluate(async () => {
    await window.Quorin.db.removeDemoData();
  });
  const report = await restoreFile(page, zip);
  assert.deepEqual(report.contacts, { added: 2, updated: 0, skipped: 0 });
  assert.deepEqual(report.messages, { added: 6, updated: 0, skipped: 0 });
  assert.deepEqual(await everything(page), before);
  // "setreg" has no answer: the shell stores the settings a moment after the report.
  const restored = ['SystemNumber', 'DarkMode', 'uiLang', 'smsRate'];
  await waitFor(() => restored.every((name) => shell.settings.get(name) === DESK_SETTINGS[name])).catch(() => {});
  for (const name of restored) assert.equal(shell.settings.get(name), DESK_SETTINGS[name], name);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  // The API key never goes into a file.
  assert.equal((await readFile(zip)).includes(Buffer.from(KEY)), false);
  assert.deepEqual(desk.errors, []);
});

test('restore: merging reports what was added, updated and skipped; a foreign file changes nothing', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: DESK_SETTINGS } });
  const { page } = desk;
  await desk.open();
  await fillDesk(page);
  const zip = await saveFullBackup(desk);
  // The same contact in another form and with another name, and a message that is not
  // in the backup under an id that is.
  await page.evaluate(async () => {
    const { db } = window.Quorin;
    const ali = await db.findContactByPhone('09121110001');
    await db.saveContact({ ...ali, name: 'Ali R.' });
    const [first] = (await db.snapshot()).messages.sort((a, b) => a.id - b.id);
    await db.updateMessage(first.id, { clientRef: 'someone-else' });
  });
  const cases = [
    { name: 'merge', file: zip, contacts: { added: 0, updated: 1, skipped: 1 }, messages: { added: 1, updated: 0, skipped: 5 } },
    { name: 'again', file: zip, contacts: { added: 0, updated: 0, skipped: 2 }, messages: { added: 0, updated: 0, skipped: 6 } },
  ];
  for (const c of cases) {
    const report = await restoreFile(page, c.file);
    assert.deepEqual(report.contacts, c.contacts, c.name);
    assert.deepEqual(report.messages, c.messages, c.name);
  }
  const after = await everything(page);
  assert.equal(after.contacts.find((x) => x.phone === '09121110001').name, 'علی رضایی');
  assert.equal(after.messages.length, 7);

  await page.setInputFiles('#restore-file', { name: 'photo.zip', mimeType: 'application/zip', buffer: Buffer.from('PK\u0003\u0004 not really') });
  await page.waitForSelector('#restore-error');
  assert.match(await page.textContent('#restore-error'), /photo\.zip/);
  assert.deepEqual(await everything(page), after);
});

// The store belongs to the page's address: a desk started on another port finds an
// empty store. What the shell's settings remember decides whether that empty store is
// offered a restore (and gets no demo data) or is a first start.
test('restore: an empty store where data was known is offered a restore, not demo data', async (t) => {
  const cases = [
    { name: 'stored under another address', settings: { deskOrigin: 'http://127.0.0.1:1' }, offered: true },
    { name: 'a backup was made', settings: { lastBackupAt: String(Date.now() - 1000) }, offered: true },
    { name: 'a first start', settings: {}, offered: false },
  ];
  for (const c of cases) {
    const desk = await openDesk(t, { shellOptions: { settings: c.settings } });
    const { page } = desk;
    await desk.open();
    const screen = await page.getAttribute('#view', 'data-screen');
    const empty = await page.evaluate(() => window.Quorin.db.isEmpty());
    assert.equal(screen === 'restore', c.offered, c.name);
    assert.equal(empty, c.offered, `${c.name}: no demo data when a restore is offered`);
    // A first start records it once its demo data is stored.
    const recorded = () => desk.shell.settings.get('deskOrigin') === new URL(desk.address).origin;
    if (!c.offered) await waitFor(recorded).catch(() => {});
    assert.equal(recorded(), !c.offered, `${c.name}: the address is recorded once settled`);
    if (c.offered) {
      assert.equal(await page.isVisible('#restore-offer'), true);
      await page.click('#restore-skip');
      await page.waitForSelector('#view[data-screen="dashboard"]');
      assert.equal(desk.shell.settings.get('deskOrigin'), new URL(desk.address).origin);
    }
    await desk.close();
  }
});

test('restore: after a change of port the backup brings the contacts and history back', async (t) => {
  const first = await openDesk(t, { shellOptions: { settings: DESK_SETTINGS } });
  await first.open();
  await fillDesk(first.page);
  const before = await everything(first.page);
  const zip = await saveFullBackup(first);
  // The same settings (the shell keeps them), a store of a new address.
  const second = await openDesk(t, { shellOptions: { settings: Object.fromEntries(first.shell.settings) } });
  await second.open();
  assert.equal(await second.page.getAttribute('#view', 'data-screen'), 'restore');
  await restoreFile(second.page, zip);
  assert.deepEqual(await everything(second.page), before);
  await gotoScreen(second.page, 'contacts');
  assert.equal(await second.page.locator('#contacts-table tbody tr').count(), 2);
  assert.equal(await second.page.isHidden('#demo-banner'), true);
});
