import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen, waitFor } from './harness.mjs';

const KEY = 'test-key-1234';

test('phone numbers: every way of writing one number is one contact and one recipient', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { smsApiKey: KEY } } });
  const { page } = desk;
  await desk.open();
  const forms = ['09123456789', '+989123456789', '989123456789', '00989123456789', '0912 345 6789', '0912-345-6789',
    '۰۹۱۲۳۴۵۶۷۸۹', '٠٩١٢٣٤٥٦٧٨٩', '+۹۸ ۹۱۲ ۳۴۵ ۶۷۸۹', '9123456789'];
  const cases = [
    { typed: forms.join('\n'), phones: ['09123456789'] },
    { typed: '09121234567 09127654321', phones: ['09121234567', '09127654321'] },
    { typed: '+49 151 0000 0009, 0049-151-00000009', phones: ['+4915100000009'] },
  ];
  for (const c of cases) {
    const check = await page.evaluate((typed) => window.Quorin.app.validateCompose(typed, [], 'x'), c.typed);
    assert.deepEqual(check.errors, [], c.typed);
    assert.deepEqual(check.recipients.map((r) => r.phone).sort(), c.phones, c.typed);
  }
  const saved = await page.evaluate(async (list) => {
    const { db } = window.Quorin;
    const results = [];
    for (const [i, phone] of list.entries()) {
      try {
        await db.saveContact({ name: `n${i}`, phone });
        results.push('saved');
      } catch (error) {
        results.push(error.code);
      }
    }
    return results;
  }, forms);
  assert.deepEqual(saved, ['saved', ...forms.slice(1).map(() => 'duplicate')]);
});

test('storage: contacts that were one number in several forms are merged on upgrade', async (t) => {
  const desk = await openDesk(t, { useBridge: false });
  const { page } = desk;
  await page.goto(desk.address.replace('index.html', 'supperadministrator.html'));
  await page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('quorin-sms', 2);
    request.onupgradeneeded = () => {
      const db = request.result;
      const contacts = db.createObjectStore('contacts', { keyPath: 'id', autoIncrement: true });
      contacts.createIndex('phone', 'phone', { unique: true });
      contacts.createIndex('groupIds', 'groupIds', { multiEntry: true });
      const messages = db.createObjectStore('messages', { keyPath: 'id', autoIncrement: true });
      messages.createIndex('createdAt', 'createdAt');
      messages.createIndex('status', 'status');
      messages.createIndex('gatewayId', 'gatewayId');
      const groups = db.createObjectStore('groups', { keyPath: 'id', autoIncrement: true });
      groups.createIndex('name', 'name', { unique: true });
      db.createObjectStore('meta', { keyPath: 'key' }).add({ key: 'demoSeeded', value: 'yes' });
      groups.add({ id: 1, name: 'Shop' });
      groups.add({ id: 2, name: 'Friends' });
      contacts.add({ id: 1, name: 'Sara', phone: '09123456789', groupIds: [1], note: 'first' });
      contacts.add({ id: 2, name: 'Sara again', phone: '+989123456789', groupIds: [2], note: 'second' });
      contacts.add({ id: 3, name: 'Sara 3', phone: '00989123456789', groupIds: [1], note: '' });
      contacts.add({ id: 4, name: 'Other', phone: '+989120000001', groupIds: [] });
      messages.add({ id: 1, phone: '+989123456789', contactId: 2, text: 'old', status: 'delivered', createdAt: 1 });
      messages.add({ id: 2, phone: '09120000009', text: 'demo', status: 'sent', createdAt: 2, demo: true });
    };
    request.onsuccess = () => { request.result.close(); resolve(); };
    request.onerror = () => reject(request.error);
  }));
  await desk.open();
  const data = await page.evaluate(async () => ({ ...(await window.Quorin.db.snapshot()), demo: await window.Quorin.db.hasDemoData() }));
  const contacts = data.contacts.sort((a, b) => a.id - b.id);
  assert.deepEqual(contacts.map((c) => [c.id, c.name, c.phone]), [[1, 'Sara', '09123456789'], [4, 'Other', '09120000001']]);
  assert.deepEqual([...contacts[0].groupIds].sort(), [1, 2]);
  assert.equal(contacts[0].note, 'first\nsecond');
  const message = data.messages.find((m) => m.id === 1);
  assert.deepEqual([message.phone, message.contactId, message.clientRef], ['09123456789', 1, '1']);
  assert.equal(data.demo, true, 'demo records are still known as such');
});

// "سارا,09121230001,يادداشت" and "کریمی" in Windows-1256, as older spreadsheets save.
const CP1256_ROWS = Buffer.concat([
  Buffer.from('name,phone,note\r\n'),
  Buffer.from('d3c7d1c7', 'hex'), Buffer.from(',09121230001,'), Buffer.from('edc7cfcfc7d4ca', 'hex'), Buffer.from('\r\n'),
  Buffer.from('98d1ede3ed', 'hex'), Buffer.from(',09121230002,\r\n'),
]);

test('CSV import: the encoding is detected and named, notes are kept, existing contacts updated on request', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'contacts');
  const importFile = async (buffer, update) => {
    await page.setChecked('#csv-update', update);
    // The report of the import before stays up until this one replaces it: wait for
    // a new report, not for the shown one.
    await page.evaluate(() => document.getElementById('import-done')?.setAttribute('data-stale', ''));
    await page.setInputFiles('#csv-input', { name: 'c.csv', mimeType: 'text/csv', buffer });
    await page.waitForSelector('#import-report:not([hidden]) #import-done:not([data-stale])');
    const report = await page.evaluate(() => ({
      encoding: document.getElementById('import-encoding')?.dataset.encoding,
      bad: [...document.querySelectorAll('#import-report li')].map((li) => li.textContent),
    }));
    return report;
  };
  const contact = (phone) => page.evaluate((p) => window.Quorin.db.findContactByPhone(p), phone);

  const cases = [
    { name: 'Windows-1256', buffer: CP1256_ROWS, update: false, encoding: 'Windows-1256', bad: 0, sara: ['سارا', 'يادداشت'] },
    { name: 'UTF-8 duplicate without update', buffer: Buffer.from('\ufeffname,phone,note\r\nسارا احمدی,+989121230001,تازه\r\n'), update: false, encoding: 'UTF-8', bad: 1, sara: ['سارا', 'يادداشت'] },
    { name: 'UTF-8 duplicate with update', buffer: Buffer.from('name,phone,note\r\nسارا احمدی,+989121230001,تازه\r\n'), update: true, encoding: 'UTF-8', bad: 0, sara: ['سارا احمدی', 'تازه'] },
  ];
  for (const c of cases) {
    const report = await importFile(c.buffer, c.update);
    assert.equal(report.encoding, c.encoding, c.name);
    assert.equal(report.bad.length, c.bad, c.name);
    const sara = await contact('09121230001');
    assert.deepEqual([sara.name, sara.note], c.sara, c.name);
  }
  assert.equal((await contact('09121230002')).name, 'کريمي');
});

test('search: Arabic and Persian letters, and Persian, Arabic and Latin digits, find each other', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await page.evaluate(() => window.Quorin.db.saveContact({ name: 'رقيه كاظمي', phone: '09121118888', note: 'مشتری ویژه' }));
  await gotoScreen(page, 'contacts');
  for (const needle of ['رقیه', 'کاظمی', 'رقيه كاظمي', '۱۱۱۸۸۸۸', '١١١٨٨٨٨', '1118888', 'ويژه']) {
    await page.fill('#contact-search', needle);
    const visible = await page.$$eval('#contacts-table tbody tr', (rows) => rows.filter((r) => !r.hidden).map((r) => r.querySelector('.phone').textContent));
    assert.deepEqual(visible, ['09121118888'], needle);
  }
});

test('start failure: a store of a newer version is explained, what can be read is saved, and a new start is possible', async (t) => {
  const desk = await openDesk(t);
  const { page, shell } = desk;
  await page.goto(desk.address.replace('index.html', 'supperadministrator.html'));
  await page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('quorin-sms', 99);
    request.onupgradeneeded = () => {
      request.result.createObjectStore('contacts', { keyPath: 'id' }).add({ id: 7, name: 'Kept', phone: '09127777777' });
    };
    request.onsuccess = () => { request.result.close(); resolve(); };
    request.onerror = () => reject(request.error);
  }));
  await page.goto(desk.address);
  await page.waitForSelector('#start-failure');
  await page.waitForSelector('body[data-splash="done"]', { state: 'attached' });
  assert.equal(await page.getAttribute('body', 'data-failed'), 'VersionError');

  await page.click('#failure-export');
  await waitFor(() => shell.saved.length === 1);
  const { readFile } = await import('node:fs/promises');
  const rescued = JSON.parse(await readFile(shell.saved[0], 'utf8'));
  assert.deepEqual(rescued.contacts, [{ id: 7, name: 'Kept', phone: '09127777777' }]);

  await page.click('#failure-reset');
  await page.click('#ask-yes');
  await page.waitForSelector('body[data-ready="1"]');
  assert.equal(await page.getAttribute('#view', 'data-screen'), 'dashboard');
});

test('backups: the last one is shown and an old one warned about; one saved elsewhere is not handed to the shell', async (t) => {
  const day = 24 * 60 * 60 * 1000;
  const cases = [
    { name: 'never', at: '', warned: true },
    { name: 'yesterday', at: String(Date.now() - day), warned: false },
    { name: 'eight days ago', at: String(Date.now() - 8 * day), warned: true },
  ];
  for (const c of cases) {
    const desk = await openDesk(t, { shellOptions: { settings: c.at ? { lastBackupAt: c.at, lastBackupName: 'b.zip', deskOrigin: 'x' } : {} } });
    await desk.open();
    if (c.at) await desk.page.click('#restore-skip');
    await gotoScreen(desk.page, 'settings');
    assert.equal(await desk.page.isVisible('#backup-old'), c.warned, c.name);
    assert.equal(await desk.page.getAttribute('#last-backup', 'data-at'), c.at || null, c.name);
    await desk.close();
  }

  const desk = await openDesk(t, { shellOptions: { settings: { backupFolder: '/tmp/backups' } } });
  const { page, shell } = desk;
  await desk.open();
  // The user saves under another name (and so maybe in another folder).
  const dispatch = shell.dispatch.bind(shell);
  shell.dispatch = async (parametersJson, frameUrl) => {
    const [command] = JSON.parse(JSON.parse(parametersJson)[0]);
    if (command === 'savefilebegin') {
      shell.calls.push([command]);
      shell.run("window.cvSaveBegun && cvSaveBegun(1,'my-copy.zip');");
      return undefined;
    }
    if (command === 'savefilechunk') {
      shell.run('window.cvSaveChunk && cvSaveChunk(1);');
      return undefined;
    }
    if (command === 'savefileend') {
      shell.run("window.cvSaveEnded && cvSaveEnded(1,'my-copy.zip');");
      return undefined;
    }
    return dispatch(parametersJson, frameUrl);
  };
  await page.click('#exit');
  // Ended: the shell has answered every call before "end", settings included.
  await waitFor(() => shell.ended);
  assert.equal(shell.commands('autobackup').length, 0);
  assert.equal(shell.settings.get('lastBackupName'), 'my-copy.zip');
  assert.equal(shell.settings.has('lastBackupPath'), false);
});

test('leaving: Exit ends only after the shell has answered a request sent after "autobackup"', async (t) => {
  const desk = await openDesk(t);
  const { page, shell } = desk;
  shell.settings.set('backupFolder', shell.saveDir);
  await desk.open();
  await page.click('#exit');
  await waitFor(() => shell.commands('end').length === 1);
  const order = shell.calls.map(([c]) => c);
  const backupAt = order.indexOf('autobackup');
  assert.ok(backupAt > 0);
  assert.ok(order.slice(backupAt, order.indexOf('end')).includes('getreg'), order.join(' '));
});
