import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir, rm, stat, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { openDesk, gotoScreen, webRequire, waitFor } from './harness.mjs';

const { parse: parseCsv } = webRequire('csv-parse/sync');
const ExcelJS = webRequire('exceljs');
const JSZip = webRequire('jszip');

async function exportOnce(desk, screen, kind) {
  const { page, shell } = desk;
  await gotoScreen(page, screen);
  const before = shell.saved.length;
  await page.click(`[data-export="${screen === 'history' ? 'history' : 'contacts'}:${kind}"]`);
  await page.waitForFunction(() => document.querySelector('#toasts').textContent.length > 0);
  assert.equal(shell.saved.length, before + 1, `${screen} ${kind} saved`);
  const file = shell.saved.at(-1);
  assert.ok(file.endsWith(`.${kind}`));
  await page.evaluate(() => document.querySelector('#toasts').replaceChildren());
  return readFile(file);
}

async function xlsxRows(bytes) {
  const book = new ExcelJS.Workbook();
  await book.xlsx.load(bytes);
  const sheet = book.worksheets[0];
  const rows = [];
  sheet.eachRow((row) => rows.push(row.values.slice(1).map(String)));
  return { name: sheet.name, rows };
}

test('exports: every kind is a file that a real reader opens with the desk\'s data', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { uiLang: 'en' } } });
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'contacts');
  await page.click('#contact-new');
  await page.fill('#contact-name', '=HYPERLINK("x"), "quoted" نام');
  await page.fill('#contact-phone', '09121112233');
  await page.click('#contact-save');
  await page.waitForSelector('#contact-form', { state: 'hidden' });
  const contactCount = await page.evaluate(async () => (await window.Quorin.db.listContacts()).length);
  const messageCount = await page.evaluate(async () => (await window.Quorin.db.listMessages()).length);
  assert.ok(messageCount > 0);

  const json = JSON.parse((await exportOnce(desk, 'contacts', 'json')).toString('utf8'));
  assert.equal(json.contacts.length, contactCount);
  assert.ok(json.contacts.some((c) => c.phone === '09121112233'));

  const csvRows = parseCsv(await exportOnce(desk, 'contacts', 'csv'), { bom: true, columns: true });
  assert.equal(csvRows.length, contactCount);
  const tricky = csvRows.find((r) => r.Phone === '09121112233');
  assert.equal(tricky.Name, '\'=HYPERLINK("x"), "quoted" نام'); // a formula start is defused, quotes survive

  const sheet = await xlsxRows(await exportOnce(desk, 'contacts', 'xlsx'));
  assert.equal(sheet.rows.length, contactCount + 1);
  assert.deepEqual(sheet.rows[0].slice(0, 2), ['Name', 'Phone']);
  assert.ok(sheet.rows.some((r) => r[1] === '09121112233'));

  const history = parseCsv(await exportOnce(desk, 'history', 'csv'), { bom: true, columns: true });
  assert.equal(history.length, messageCount);
  assert.ok(history.every((r) => ['Delivered', 'Sent', 'Failed', 'Queued', 'Pending'].includes(r.Status)));
  assert.equal(JSON.parse((await exportOnce(desk, 'history', 'json')).toString('utf8')).messages.length, messageCount);
  const historySheet = await xlsxRows(await exportOnce(desk, 'history', 'xlsx'));
  assert.equal(historySheet.rows.length, messageCount + 1);
  assert.equal(historySheet.name, 'Messages');

  // A screen's ZIP holds that screen's data only.
  const zips = [
    ['history', ['manifest.json', 'messages.csv', 'messages.json']],
    ['contacts', ['contacts.csv', 'contacts.json', 'groups.json', 'manifest.json']],
  ];
  for (const [screen, members] of zips) {
    const zip = await JSZip.loadAsync(await exportOnce(desk, screen, 'zip'));
    assert.deepEqual(Object.keys(zip.files).sort(), members, screen);
    assert.equal(JSON.parse(await zip.file('manifest.json').async('string')).part, screen);
  }
  const historyZip = await JSZip.loadAsync(await exportOnce(desk, 'history', 'zip'));
  assert.equal(JSON.parse(await historyZip.file('messages.json').async('string')).length, messageCount);

  // A cancelled save dialog is reported, not taken for success.
  desk.shell.cancelSave = true;
  await page.click('[data-export="history:json"]');
  await page.waitForSelector('.toast.error');
  assert.deepEqual(desk.errors, []);
});

test('exports: headers, sheet names and local times in the interface language, UTC kept for machines', async (t) => {
  const at = Date.UTC(2025, 2, 21, 12, 0); // 1 Farvardin 1404 wherever the clock is set
  const cases = [
    { lang: 'fa', headers: ['زمان', 'شماره', 'نام', 'متن', 'وضعیت'], utc: 'زمان (UTC)', status: 'تحویل شد', sheet: 'پیامک‌ها', day: '۱۴۰۴/۰۱/۰۱', contactHeaders: ['نام', 'شماره', 'گروه‌ها', 'یادداشت'] },
    { lang: 'en', headers: ['Time', 'Phone', 'Name', 'Text', 'Status'], utc: 'Time (UTC)', status: 'Delivered', sheet: 'Messages', day: '21/03/2025', contactHeaders: ['Name', 'Phone', 'Groups', 'Note'] },
  ];
  for (const c of cases) {
    const desk = await openDesk(t, { shellOptions: { settings: { uiLang: c.lang } } });
    const { page } = desk;
    await desk.open();
    await page.evaluate(async (time) => {
      const { db } = window.Quorin;
      await db.removeDemoData();
      await db.addMessages([{ phone: '09123330000', name: 'Nima', text: 'noon', status: 'delivered', createdAt: time }]);
    }, at);
    await gotoScreen(page, 'history');
    const shownTime = await page.textContent('#history-table tbody tr td:first-child');
    assert.ok(shownTime.includes(c.day), `${c.lang}: ${shownTime}`);

    const [row] = parseCsv(await exportOnce(desk, 'history', 'csv'), { bom: true, columns: true });
    assert.deepEqual(Object.keys(row).slice(0, 5), c.headers, c.lang);
    assert.equal(row[c.headers[0]], shownTime, `${c.lang}: the time as the screen shows it`);
    assert.equal(row[c.headers[4]], c.status);
    assert.equal(row[c.utc], new Date(at).toISOString());

    const sheet = await xlsxRows(await exportOnce(desk, 'history', 'xlsx'));
    assert.equal(sheet.name, c.sheet);
    assert.deepEqual(sheet.rows[0].slice(0, 5), c.headers);
    assert.equal(sheet.rows[1][0], shownTime);

    // The readable contacts CSV is still one the import understands.
    await page.evaluate(() => window.Quorin.db.saveContact({ name: 'Nima', phone: '09123330000' }));
    const contacts = (await exportOnce(desk, 'contacts', 'csv')).toString('utf8');
    assert.deepEqual(contacts.replace(/^\ufeff/, '').split('\r\n')[0].split(',').slice(0, 4), c.contactHeaders);
    const parsed = await page.evaluate(async (text) => {
      const report = await window.Quorin.app.importContactsText(text, { update: true });
      return { added: report.added, updated: report.updated, errors: report.errors.length };
    }, contacts);
    assert.deepEqual(parsed, { added: 0, updated: 1, errors: 0 }, `${c.lang}: read back as the same contact`);
    await desk.close();
  }
});

test('leaving: Exit saves the backup ZIP, names it in "autobackup" with its real size, then ends', async (t) => {
  const desk = await openDesk(t);
  const { page, shell } = desk;
  shell.settings.set('backupFolder', `${shell.saveDir}/`);
  await desk.open();
  await page.click('#exit');
  await waitFor(() => shell.commands('end').length === 1);
  const [[, savedName], ] = shell.commands('savefilebegin');
  assert.equal(path.dirname(savedName), shell.saveDir); // the dialog starts in the folder
  assert.match(path.basename(savedName), /^quorin-backup-\d{4}-\d{2}-\d{2}\.zip$/);
  const file = shell.saved.at(-1);
  const [[, backupPath, size]] = shell.commands('autobackup');
  assert.equal(backupPath, file);
  assert.equal(Number(size), (await stat(file)).size);
  await JSZip.loadAsync(await readFile(file));
  const order = shell.calls.map(([c]) => c).filter((c) => ['savefilebegin', 'savefileend', 'autobackup', 'end'].includes(c));
  assert.deepEqual(order, ['savefilebegin', 'savefileend', 'autobackup', 'end']);
  assert.equal(shell.settings.get('lastBackupPath'), backupPath);
});

// The copy into the program's own folder fails while a file stands where the data
// folder belongs: the desk says so in the interface language, with what to do next,
// saves a copy through the save dialog when asked, and tries again.
test('backup: a copy the shell could not make is told, with a retry and a save elsewhere', async (t) => {
  const cases = [
    { lang: 'fa', dir: 'rtl', next: 'دوباره تلاش کنید', retry: 'تلاش دوباره' },
    { lang: 'en', dir: 'ltr', next: 'then try again', retry: 'Try again' },
  ];
  for (const c of cases) {
    const desk = await openDesk(t, { shellOptions: { settings: { uiLang: c.lang } } });
    const { page, shell } = desk;
    shell.settings.set('backupFolder', shell.saveDir);
    const data = path.join(desk.temp, 'shell-home', 'data');
    await writeFile(data, 'not a folder');
    await desk.open();
    await gotoScreen(page, 'settings');
    await page.click('#backup-now');
    await page.waitForSelector('#ask #backup-retry');
    assert.equal(await page.getAttribute('html', 'dir'), c.dir, c.lang);
    assert.ok((await page.textContent('#ask-text')).includes(c.next), c.lang);
    assert.equal(await page.textContent('#backup-retry'), c.retry);
    assert.ok((await page.textContent('#ask .reason')).includes(data), `${c.lang}: the reason names the folder`);

    // Another copy through the save dialog, suggested without the backup folder.
    await page.click('#backup-save-as');
    await waitFor(() => shell.commands('savefileend').length === 2);
    await page.waitForSelector('#ask', { state: 'detached' });
    assert.equal(path.dirname(shell.commands('savefilebegin')[1][1]), '.');
    await page.evaluate(() => document.querySelector('#toasts').replaceChildren());

    // Once the data folder can be made, a retry copies the archive and says so briefly.
    await page.click('#backup-now');
    await page.waitForSelector('#ask #backup-retry');
    await rm(data);
    await page.click('#backup-retry');
    await page.waitForSelector('#ask', { state: 'detached' });
    await page.waitForSelector('.toast.info');
    assert.ok((await page.textContent('.toast.info')).includes(shell.saveDir), `${c.lang}: the notice names the folder`);
    const [folder] = await readdir(data);
    const [copy] = await readdir(path.join(data, folder));
    assert.equal((await stat(path.join(data, folder, copy))).size, (await stat(shell.saved.at(-1))).size);

    // Exit: a failed copy is told before the program ends, and ends only when the user says.
    await rm(path.join(data, folder, copy));
    await mkdir(path.join(data, folder, copy)); // a folder where the copy belongs
    await page.click('#exit');
    await page.waitForSelector('#ask #backup-exit');
    assert.equal(shell.ended, false);
    await page.click('#backup-exit');
    await waitFor(() => shell.ended);
    assert.deepEqual(desk.errors, []);
    await desk.close();
  }
});

test('leaving: with "autobackup" set to cancel, Exit ends without a backup', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { backupFolder: '/tmp/chosen', autobackup: 'cancel' } } });
  await desk.open();
  await desk.page.click('#exit');
  await waitFor(() => desk.shell.commands('end').length === 1);
  assert.equal(desk.shell.commands('savefilebegin').length, 0);
  assert.equal(desk.shell.commands('autobackup').length, 0);
});

test('leaving: closing the page names the last saved backup again', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { lastBackupPath: '/home/u/b.zip', lastBackupSize: '1234' } } });
  await desk.open();
  await desk.page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
  await waitFor(() => desk.shell.commands('autobackup').length === 1);
  assert.deepEqual(desk.shell.commands('autobackup')[0], ['autobackup', '/home/u/b.zip', '1234']);
});

// The backup reads the contacts a batch at a time as it writes them: over several
// batches its files hold exactly what the whole lists write, and an empty history is
// written as before.
test('backup: contacts over several batches are written as the whole list would be', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { backupFolder: '/tmp/backups' } } });
  const { page, shell } = desk;
  await desk.open();
  const expected = await page.evaluate(async () => {
    const { db } = window.Quorin;
    await db.removeDemoData();
    const vip = await db.addGroup('ویژه');
    const contacts = Array.from({ length: 2345 }, (_, i) => ({
      name: `مشتری «${i}», "q"`, phone: `0912${String(i).padStart(7, '0')}`, groupIds: i % 3 ? [] : [vip], note: i % 7 ? '' : 'two\nlines', createdAt: 1700000000000 + i,
    }));
    await db.addMany('contacts', contacts);
    const stored = (await db.snapshot()).contacts.sort((a, b) => a.id - b.id);
    return { json: JSON.stringify(stored, null, 2), count: stored.length, firstPhone: stored[0].phone, lastPhone: stored.at(-1).phone };
  });
  await gotoScreen(page, 'settings');
  await page.click('#backup-now');
  await waitFor(() => shell.saved.length === 1);
  const archive = await JSZip.loadAsync(await readFile(shell.saved[0]), { checkCRC32: true });
  assert.deepEqual(Object.keys(archive.files), ['manifest.json', 'contacts.json', 'groups.json', 'settings.json', 'contacts.csv', 'messages.json', 'messages.csv']);
  assert.equal(await archive.file('contacts.json').async('string'), expected.json);
  const rows = parseCsv((await archive.file('contacts.csv').async('string')).replace(/^\ufeff/, ''), { columns: true });
  assert.equal(rows.length, expected.count);
  assert.deepEqual([rows[0].phone, rows.at(-1).phone, rows[0].groups, rows[1].groups, rows[0].note], [expected.firstPhone, expected.lastPhone, 'ویژه', '', 'two\nlines']);
  assert.equal(await archive.file('messages.json').async('string'), '[\n]');
  assert.equal(await archive.file('messages.csv').async('string'), '\ufeffcreatedAt,phone,name,text,status,parts,encoding,gatewayId,error');
});
