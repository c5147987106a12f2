import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen, waitFor, renderCount, waitForRender } from './harness.mjs';

// Counts the canvas pixels that are not blank.
const paintedPixels = (page, selector) => page.$eval(selector, (canvas) => {
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) painted += 1;
  return painted;
});

test('dashboard: both charts draw from the stored messages', async (t) => {
  const desk = await openDesk(t);
  await desk.open();
  await desk.page.waitForSelector('.dashboard[data-charts="drawn"]');
  for (const id of ['#chart-per-day', '#chart-ratio']) assert.ok(await paintedPixels(desk.page, id) > 500, id);
  const perDay = await desk.page.evaluate(() => window.Chart.getChart('chart-per-day').data.datasets[0].data);
  const total = await desk.page.evaluate(async () => (await window.Quorin.db.listMessages()).length);
  assert.equal(perDay.length, 14);
  assert.equal(perDay.reduce((a, b) => a + b, 0), total); // the demo spans exactly the last 14 days
  assert.deepEqual(desk.errors, []);
});

test('look: dark mode and the RTL/LTR switch are applied, stored and kept after a reload', async (t) => {
  const desk = await openDesk(t);
  const { page, shell } = desk;
  await desk.open();
  const look = () => page.evaluate(() => ({
    dir: document.documentElement.dir,
    lang: document.documentElement.lang,
    dark: document.body.classList.contains('dark'),
    background: getComputedStyle(document.body).backgroundColor,
    navLeft: document.querySelector('.nav').getBoundingClientRect().left,
    title: document.querySelector('#screen-title').textContent,
  }));
  const start = await look();
  assert.deepEqual([start.dir, start.lang, start.dark], ['rtl', 'fa', false]);
  assert.ok(start.navLeft > 600, 'the menu stands on the right in Persian');
  assert.equal(start.title, 'داشبورد');

  for (const toggle of ['#theme-toggle', '#lang-toggle']) {
    const before = await renderCount(page);
    await page.click(toggle);
    await waitForRender(page, before);
  }
  const changed = await look();
  assert.deepEqual([changed.dir, changed.lang, changed.dark], ['ltr', 'en', true]);
  assert.equal(changed.navLeft, 0);
  assert.equal(changed.title, 'Dashboard');
  assert.notEqual(changed.background, start.background);
  await waitFor(() => shell.settings.get('DarkMode') === '1' && shell.settings.get('uiLang') === 'en');

  // A new page: the settings come back through "load" from the stand-in's store.
  await page.evaluate(() => localStorage.clear());
  await desk.open();
  const again = await look();
  assert.deepEqual([again.dir, again.dark], ['ltr', true]);
});

test('start: splash delay from the last "&logodelay=", the last screen, About with ver and exe', async (t) => {
  const desk = await openDesk(t, { query: 'logodelay=9000&logodelay=600', shellOptions: { settings: { lastScreen: 'history' } } });
  const { page } = desk;
  await desk.open();
  const delays = await page.evaluate(() => {
    const cases = ['', '499', '500', '9999', '10000', 'abc', '1500ms', '-700', ' 800 '];
    return cases.map((text) => [text, window.Quorin.app.logoDelay(text)]);
  });
  assert.deepEqual(delays, [['', 1500], ['499', 1500], ['500', 500], ['9999', 9999], ['10000', 1500], ['abc', 1500], ['1500ms', 1500], ['-700', 1500], [' 800 ', 800]]);
  assert.equal(await page.evaluate(() => window.Quorin.bridge.startQuery().logodelay), '600');
  await page.waitForSelector('body[data-splash="done"]');
  assert.equal(await page.getAttribute('#view', 'data-screen'), 'history');

  await page.click('#about-open');
  assert.equal(await page.textContent('#about-ver'), '2.0.0.0');
  assert.equal(await page.textContent('#about-exe'), 'quorin');
  assert.equal(await page.textContent('#about-version'), 'میز پیامک، نسخهٔ 2.0.0.0');
  assert.equal(await page.locator('#about-bridge').count(), 0, 'a working bridge needs no line');
  await page.click('#about-close');
});

test('bridge: getreg answers resolve in request order, also when several are waiting', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { a: "it's a \\ test\nline", b: 'two', WindowZoom: '125' } } });
  await desk.open();
  const values = await desk.page.evaluate(() => Promise.all(['a', 'b', 'missing', 'WindowZoom', ''].map((name) => window.Quorin.bridge.getreg(name))));
  assert.deepEqual(values, ["it's a \\ test\nline", 'two', '', '125', '']);
  // The token is confirmed only when it matches.
  const tokens = await desk.page.evaluate((token) => Promise.all([
    window.Quorin.bridge.confirmToken(token),
    window.Quorin.bridge.confirmToken('WRONG'),
  ]), desk.shell.token);
  assert.deepEqual(tokens, [true, false]);
  const message = desk.shell.calls.find(([c]) => c === 'getreg');
  assert.deepEqual(message, ['getreg', 'DarkMode', '']); // "load" is followed by a getreg as its barrier
});

test('page without the shell: the desk still starts and says exports need the program', async (t) => {
  const desk = await openDesk(t, { useBridge: false });
  await desk.open();
  await gotoScreen(desk.page, 'contacts');
  await desk.page.click('[data-export="contacts:csv"]');
  await desk.page.waitForSelector('.toast.error');
});

test('demo data: marked, removed in one click, and not brought back', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await page.waitForSelector('#demo-banner:not([hidden])');
  await page.click('#demo-banner button');
  await page.waitForSelector('#demo-banner', { state: 'hidden' });
  assert.equal(await page.evaluate(async () => (await window.Quorin.db.snapshot()).messages.length), 0);
  await desk.open();
  assert.equal(await page.evaluate(async () => (await window.Quorin.db.snapshot()).contacts.length), 0);
  assert.equal(await page.isHidden('#demo-banner'), true);
});

test('storage: a version 1 database is migrated to groups and phone fields', async (t) => {
  const desk = await openDesk(t, { useBridge: false });
  const { page } = desk;
  // A page of the same origin that does not open the store (and, on the shell's
  // server, sets the session cookie).
  await page.goto(desk.address.replace('index.html', 'supperadministrator.html'));
  await page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('quorin-sms', 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      const contacts = db.createObjectStore('contacts', { keyPath: 'id', autoIncrement: true });
      contacts.createIndex('phone', 'phone', { unique: true });
      const messages = db.createObjectStore('messages', { keyPath: 'id', autoIncrement: true });
      messages.createIndex('createdAt', 'createdAt');
      contacts.add({ name: 'Old One', phone: '09120000011', group: 'Shop' });
      contacts.add({ name: 'Old Two', phone: '09120000012', group: 'Shop' });
      contacts.add({ name: 'No Group', phone: '09120000013', group: '' });
      messages.add({ to: '09120000011', text: 'old', createdAt: 1 });
    };
    request.onsuccess = () => { request.result.close(); resolve(); };
    request.onerror = () => reject(request.error);
  }));
  await desk.open();
  const data = await page.evaluate(() => window.Quorin.db.snapshot());
  assert.deepEqual(data.groups.map((g) => g.name), ['Shop']);
  const byPhone = Object.fromEntries(data.contacts.map((c) => [c.phone, c]));
  assert.deepEqual(byPhone['09120000011'].groupIds, [data.groups[0].id]);
  assert.deepEqual(byPhone['09120000012'].groupIds, [data.groups[0].id]);
  assert.deepEqual(byPhone['09120000013'].groupIds, []);
  assert.equal(data.messages[0].phone, '09120000011');
  assert.equal(data.messages[0].status, 'sent');
  assert.equal(data.contacts.some((c) => c.demo), false, 'no demo data over existing records');
});

test('receipt: printed with the stored paper width and paddings', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { thermalWidth: '58', thermalPaddingTop: '4', thermalPaddingRight: '1', SystemNumber: '7' } } });
  const { page } = desk;
  await desk.open();
  await page.evaluate(() => { window.print = () => { window.printedWith = getComputedStyle(document.getElementById('receipt')).getPropertyValue('--thermal-width'); }; });
  await gotoScreen(page, 'history');
  await page.locator('#history-table button.receipt').first().click();
  assert.equal(await page.evaluate(() => window.printedWith.trim()), '58mm');
  assert.equal(await page.evaluate(() => document.getElementById('receipt').style.getPropertyValue('--thermal-top')), '4mm');
  assert.match(await page.textContent('#receipt'), /7/);
  assert.match(await page.textContent('#receipt-page'), /size: 58mm auto/);
  await page.emulateMedia({ media: 'print' });
  await page.evaluate(() => document.body.classList.add('print-receipt'));
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('app')).display), 'none');
  const paddingTop = await page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('receipt')).paddingTop));
  assert.ok(Math.abs(paddingTop - (4 * 96) / 25.4) < 0.5, `padding-top ${paddingTop}px`);
});

test('administrator page: reads and writes settings, shows switches, restarts', async (t) => {
  const desk = await openDesk(t, { page: 'supperadministrator.html', shellOptions: { settings: { WindowZoom: '110', custom: 'x' } } });
  const { page, shell } = desk;
  await desk.open();
  const zoom = page.locator('#admin-table tr[data-name="WindowZoom"] .admin-value');
  assert.equal(await zoom.inputValue(), '110');
  assert.equal(await page.locator('#admin-table tr[data-name="custom"]').count(), 1);
  await zoom.fill('150');
  await page.locator('#admin-table tr[data-name="WindowZoom"] .admin-save').click();
  await waitFor(() => shell.settings.get('WindowZoom') === '150');
  shell.settings.set('custom', 'changed elsewhere');
  await page.click('#admin-reread');
  await page.waitForSelector('#app[data-reread="1"]');
  assert.equal(await page.locator('#admin-table tr[data-name="custom"] .admin-value').inputValue(), 'changed elsewhere');
  await page.click('#admin-switches');
  await page.waitForFunction(() => document.querySelector('#admin-switches-text').textContent.startsWith('Switches: , '));
  assert.match(await page.textContent('#corvaneResultsView'), /^Switches: , setting/);
  await page.click('#admin-restart');
  await waitFor(() => shell.commands('restart').length > 0);
  assert.equal(shell.commands('restart').length, 1);
  assert.equal(await page.locator('#admin-table tr[data-name="smsApiKey"]').count(), 0);
});

test('settings: stored through setreg; the API key is never shown back in full', async (t) => {
  const desk = await openDesk(t);
  const { page, shell } = desk;
  await desk.open();
  await gotoScreen(page, 'settings');
  await page.fill('#setting-apikey', 'secret-key-98765');
  await page.fill('#setting-system', '42');
  await page.fill('#setting-thermal-width', '80');
  await page.fill('#setting-gateway', '');
  const save = async () => {
    const before = await renderCount(page);
    await page.click('#settings-save');
    await waitForRender(page, before, 'settings');
  };
  await save();
  await waitFor(() => shell.settings.get('thermalWidth') === '80');
  assert.equal(shell.settings.get('smsApiKey'), 'secret-key-98765');
  assert.equal(shell.settings.get('SystemNumber'), '42');
  assert.equal(await page.inputValue('#setting-apikey'), '');
  const shown = await page.textContent('#view');
  assert.ok(shown.includes('8765') && !shown.includes('secret-key'), 'only the last digits are shown');
  // Saving again with the field empty keeps the stored key.
  await save();
  assert.equal(shell.settings.get('smsApiKey'), 'secret-key-98765');
  assert.equal(await page.evaluate(() => window.Quorin.sms.gatewayBase() === window.Quorin.sms.DEFAULT_BASE), true); // cleared: the built-in address
});
