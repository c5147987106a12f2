// The desk as a shop owner uses it: its own dialogs, work that is kept, the frame at
// small window sizes, the counter and failures that say what to do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen, waitFor, renderCount, waitForRender } from './harness.mjs';

const KEY = 'test-key-1234';

// Records any use of the browser's own dialogs (which would show the page's address).
async function watchBrowserDialogs(page) {
  await page.addInitScript(() => {
    window.__browserDialogs = [];
    for (const name of ['alert', 'confirm', 'prompt']) {
      window[name] = (...args) => { window.__browserDialogs.push([name, ...args]); return name === 'confirm' ? false : null; };
    }
  });
  page.on('dialog', (dialog) => dialog.dismiss());
}

async function addContact(page, name, phone) {
  await gotoScreen(page, 'contacts');
  await page.click('#contact-new');
  await page.fill('#contact-name', name);
  await page.fill('#contact-phone', phone);
  const before = await renderCount(page);
  await page.click('#contact-save');
  await waitForRender(page, before, 'contacts');
}

const contactNames = (page) => page.$$eval('#contacts-table tbody tr td:nth-child(2) > span[dir]', (spans) => spans.map((s) => s.textContent));

test('dialogs: the desk asks in its own dialog, in the interface language and direction', async (t) => {
  const cases = [
    { lang: 'fa', dir: 'rtl', name: 'Sara Ahmadi', yes: 'حذف', no: 'انصراف' },
    { lang: 'en', dir: 'ltr', name: 'رضا', yes: 'Delete', no: 'Cancel' },
  ];
  for (const c of cases) {
    const desk = await openDesk(t, { shellOptions: { settings: { uiLang: c.lang } } });
    const { page } = desk;
    await watchBrowserDialogs(page);
    await desk.open();
    await addContact(page, c.name, '09121230001');
    const row = `#contacts-table tr:has-text("${c.name}") .delete`;

    await page.click(row);
    await page.waitForSelector('dialog#ask[open]');
    const shown = await page.evaluate(() => ({
      dir: getComputedStyle(document.getElementById('ask-text')).direction,
      text: document.getElementById('ask-text').textContent,
      yes: document.getElementById('ask-yes').textContent,
      no: document.getElementById('ask-no').textContent,
      focused: document.activeElement.id,
    }));
    assert.equal(shown.dir, c.dir, c.lang);
    assert.ok(shown.text.includes(`\u2068${c.name}\u2069`), `the name is isolated in ${c.lang}`);
    assert.deepEqual([shown.yes, shown.no, shown.focused], [c.yes, c.no, 'ask-yes']);
    // Tab and Shift+Tab stay inside the dialog.
    const stops = [];
    for (const key of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      stops.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(stops, ['ask-no', 'ask-yes', 'ask-no', 'ask-yes'], c.lang);
    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog#ask', { state: 'detached' });
    assert.ok((await contactNames(page)).includes(c.name), 'Escape keeps the contact');

    await page.click(row);
    await page.waitForSelector('dialog#ask[open]');
    const before = await renderCount(page);
    await page.keyboard.press('Enter');
    await waitForRender(page, before, 'contacts');
    assert.ok(!(await contactNames(page)).includes(c.name), 'Enter deletes');

    // Exit without a backup folder asks too, in the same dialog.
    await page.click('#exit');
    await page.waitForSelector('dialog#ask[open]');
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => window.__browserDialogs), [], c.lang);
    assert.equal(desk.shell.commands('end').length, 0);
    await desk.close();
  }
});

test('work is kept: the compose draft survives leaving the screen and a restart, and goes once sent', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { smsApiKey: KEY, smsRate: '50' }, httpHandler: () => ({ status: 200, body: '{"id":"gw-1","status":"queued"}' }) } });
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'contacts');
  const groupId = await page.evaluate(() => window.Quorin.db.addGroup('Regulars'));
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', '09120000001\n09120000002');
  await page.fill('#compose-text', 'سلام، فردا باز هستیم');
  await page.check(`.compose-group[value="${groupId}"]`);
  const form = () => page.evaluate(() => ({
    to: document.getElementById('compose-to').value,
    text: document.getElementById('compose-text').value,
    groups: [...document.querySelectorAll('.compose-group:checked')].map((box) => Number(box.value)),
  }));
  const typed = { to: '09120000001\n09120000002', text: 'سلام، فردا باز هستیم', groups: [groupId] };
  const ways = [
    ['another screen', async () => { await gotoScreen(page, 'history'); await gotoScreen(page, 'compose'); }],
    ['a restart', async () => { await desk.open(); if (await page.getAttribute('#view', 'data-screen') !== 'compose') await gotoScreen(page, 'compose'); }],
  ];
  for (const [way, leave] of ways) {
    await leave();
    assert.deepEqual(await form(), typed, way);
  }
  await page.click(`.compose-group[value="${groupId}"]`); // untick: the group is empty
  await page.click('#compose-send');
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  await gotoScreen(page, 'dashboard');
  await gotoScreen(page, 'compose');
  assert.deepEqual(await form(), { to: '', text: '', groups: [] });
});

test('work is kept: leaving Settings with changes asks first; Save stays in reach', async (t) => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 800, height: 600 }]) {
    const desk = await openDesk(t, { viewport, shellOptions: { settings: { uiLang: 'en' } } });
    const { page, shell } = desk;
    await desk.open();
    await gotoScreen(page, 'settings');
    const save = await page.evaluate(() => {
      const box = document.getElementById('settings-save').getBoundingClientRect();
      return box.top >= 0 && box.bottom <= innerHeight;
    });
    assert.ok(save, `Save is in view at ${viewport.width} x ${viewport.height}`);

    // Leaving without changes does not ask.
    await gotoScreen(page, 'dashboard');
    await gotoScreen(page, 'settings');
    await page.fill('#setting-system', '30001234');
    for (const [leave, answer, screen] of [
      [() => page.click('.nav-item[data-screen="contacts"]'), 'Escape', 'settings'],
      [() => page.click('#lang-toggle'), 'Escape', 'settings'],
      [() => page.click('.nav-item[data-screen="contacts"]'), 'Enter', 'contacts'],
    ]) {
      await leave();
      await page.waitForSelector('dialog#ask[open]');
      await page.keyboard.press(answer);
      await page.waitForSelector('dialog#ask', { state: 'detached' });
      await page.waitForFunction((name) => document.getElementById('view').dataset.screen === name, screen);
      if (screen === 'settings') assert.equal(await page.inputValue('#setting-system'), '30001234');
    }
    assert.equal(shell.settings.get('SystemNumber'), '0', 'left without saving');
    assert.equal(shell.settings.get('uiLang'), 'en');

    // Saved changes leave freely.
    await gotoScreen(page, 'settings');
    await page.fill('#setting-system', '30001234');
    const before = await renderCount(page);
    await page.click('#settings-save');
    await waitForRender(page, before, 'settings');
    await gotoScreen(page, 'contacts');
    assert.equal(shell.settings.get('SystemNumber'), '30001234');
    await desk.close();
  }
});

test('frame: the sidebar stays in view; small windows get the narrow sidebar, even cards and a readable history', async (t) => {
  const cases = [
    { width: 1280, height: 800, narrow: false, cardsPerRow: 4 },
    { width: 800, height: 600, narrow: true, cardsPerRow: 2 },
    { width: 640, height: 480, narrow: true, cardsPerRow: 2 },
  ];
  for (const lang of ['fa', 'en']) {
    for (const c of cases) {
      const desk = await openDesk(t, { viewport: { width: c.width, height: c.height }, shellOptions: { settings: { uiLang: lang } } });
      const { page } = desk;
      await desk.open();
      await gotoScreen(page, 'dashboard');
      const cards = await page.$$eval('.stats .stat', (list) => list.map((card) => {
        const box = card.getBoundingClientRect();
        return { top: Math.round(box.top), width: Math.round(box.width) };
      }));
      const rows = new Map();
      for (const card of cards) rows.set(card.top, (rows.get(card.top) ?? 0) + 1);
      assert.deepEqual([...rows.values()], Array(4 / c.cardsPerRow).fill(c.cardsPerRow), `${lang} ${c.width}: cards per row`);
      assert.ok(Math.max(...cards.map((x) => x.width)) - Math.min(...cards.map((x) => x.width)) <= 1, 'cards of one width');

      await page.evaluate(async () => {
        const { db } = window.Quorin;
        const long = 'پیام آزمایشی با متنی بلند که باید خوانا بماند و در چند خط بشکند. '.repeat(3);
        await db.addMessages(Array.from({ length: 60 }, (_, i) => ({ phone: `0912${String(i).padStart(7, '0')}`, name: '', text: long, parts: 3, encoding: 'UCS-2' })));
      });
      await gotoScreen(page, 'history');
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      const frame = await page.evaluate(() => {
        const inView = (id) => {
          const box = document.getElementById(id).getBoundingClientRect();
          return box.top >= 0 && box.bottom <= innerHeight && box.width > 0;
        };
        const label = document.querySelector('.nav-item .nav-label');
        const text = document.querySelector('#history-table td.text');
        return {
          scrolled: window.scrollY > 0,
          exit: inView('exit'),
          about: inView('about-open'),
          nav: document.querySelector('.nav').getBoundingClientRect().width,
          labels: getComputedStyle(label).display !== 'none',
          title: document.getElementById('exit').title,
          textWidth: text.getBoundingClientRect().width,
          overflow: document.documentElement.scrollWidth - innerWidth,
        };
      });
      const where = `${lang} ${c.width} x ${c.height}`;
      assert.ok(frame.scrolled, `${where}: the history is longer than the window`);
      assert.ok(frame.exit && frame.about, `${where}: Exit and About stay in view`);
      assert.equal(frame.labels, !c.narrow, `${where}: labels`);
      assert.ok(c.narrow ? frame.nav <= 72 : frame.nav >= 150, `${where}: sidebar width ${frame.nav}`);
      assert.ok(frame.title.length > 0, 'the narrow entries keep their names');
      assert.ok(frame.textWidth >= 180, `${where}: message column ${frame.textWidth}px`);
      assert.ok(frame.overflow <= 0, `${where}: nothing sticks out sideways (${frame.overflow}px)`);
      await desk.close();
    }
  }
});

test('counter: numbers beside their words, parts in words, characters as seen', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { uiLang: 'en' } } });
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'compose');
  const cases = [
    { lang: 'en', text: 'a', pieces: ['1 character', '1 part', '159 left in this part'], rule: /^Latin letters only: 160 per part/ },
    { lang: 'en', text: 'a'.repeat(161), pieces: ['161 characters', '2 parts', '145 left in this part'], rule: /153 each/ },
    { lang: 'en', text: 'سلام', pieces: ['4 characters', '1 part', '66 left in this part'], rule: /^Persian letters: 70 per part/ },
    { lang: 'en', text: 'ok 😀', pieces: ['4 characters', '5 units', '1 part', '65 left in this part'], rule: /^Persian letters: 70 per part/ },
    { lang: 'en', text: '👍🏽', pieces: ['1 character', '4 units', '1 part', '66 left in this part'], rule: /emoji takes two units/ },
    { lang: 'fa', text: 'سلام', pieces: ['۴ نویسه', '۱ بخش', '۶۶ واحد تا پایان این بخش'], rule: /^حروف فارسی: ۷۰ نویسه در هر بخش/ },
    { lang: 'fa', text: 's'.repeat(200), pieces: ['۲۰۰ نویسه', '۲ بخش', '۱۰۶ واحد تا پایان این بخش'], rule: /^فقط حروف لاتین: ۱۶۰/ },
  ];
  let shownLang = 'en';
  for (const c of cases) {
    if (c.lang !== shownLang) {
      const before = await renderCount(page);
      await page.click('#lang-toggle');
      await waitForRender(page, before, 'compose');
      shownLang = c.lang;
    }
    await page.fill('#compose-text', c.text);
    const shown = await page.$$eval('#compose-counter > span', (spans) => spans.map((s) => ({
      kind: s.className, text: s.textContent, isolated: getComputedStyle(s).unicodeBidi === 'isolate',
    })));
    const rule = shown.find((s) => s.kind === 'count-rule');
    assert.deepEqual(shown.filter((s) => s !== rule).map((s) => s.text), c.pieces, c.text);
    assert.ok(shown.every((s) => s.isolated), `${c.text}: every piece isolated`);
    assert.match(rule.text, c.rule, c.text);
  }
});

test('failures: one note per failure with the next step, the reason in the history, no success after an error', async (t) => {
  let gatewayUp = false;
  const handler = (request) => {
    if (!gatewayUp) return { status: 0, body: '' };
    if (request.url.endsWith('/status')) return { status: 503, body: '' };
    return { status: 200, body: '{"id":"gw-9","status":"delivered"}' };
  };
  const desk = await openDesk(t, { shellOptions: { settings: { uiLang: 'en', smsApiKey: KEY, smsRate: '50' }, httpHandler: handler } });
  const { page, shell } = desk;
  await desk.open();
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', '09121110001, 09121110002, 09121110003, 09121110004');
  await page.fill('#compose-text', 'sale today');
  await page.click('#compose-send');
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  const notes = await page.$$eval('#send-result .error', (list) => list.map((n) => n.textContent));
  assert.equal(notes.length, 1, notes.join(' | '));
  assert.match(notes[0], /no connection to the SMS service — check the internet and the gateway address in Settings/);
  assert.equal(await page.locator('.toast.error').count(), 0, 'no toast repeats the note on the compose screen');

  // The refresh asks by reference and fails: an error, never "updated".
  await gotoScreen(page, 'history');
  const reasons = await page.$$eval('#history-table tr[data-status="unknown"] .reason', (list) => list.map((n) => n.textContent));
  assert.ok(reasons.length >= 3 && reasons.every((r) => /Refresh delivery state/.test(r)), reasons.join(' | '));
  const demoReasons = await page.$$eval('#history-table tr[data-status="failed"] .reason', (list) => list.map((n) => n.textContent));
  assert.ok(demoReasons.length > 0 && demoReasons.every((r) => r === 'The SMS service refused this message — check the number and the text.'), demoReasons.join(' | '));
  await page.evaluate(() => document.querySelector('#toasts').replaceChildren());
  await page.click('#history-refresh');
  await page.waitForSelector('.toast');
  const toasts = await page.$$eval('.toast', (list) => list.map((n) => `${n.className}: ${n.textContent}`));
  assert.deepEqual(toasts, ['toast error: No connection to the SMS service — check the internet and the gateway address in Settings.']);

  // The gateway comes back but its status service fails: still no success claimed.
  gatewayUp = true;
  await page.evaluate(() => document.querySelector('#toasts').replaceChildren());
  await page.click('#history-refresh');
  await page.waitForSelector('.toast');
  const after = await page.$$eval('.toast', (list) => list.map((n) => n.className));
  assert.deepEqual(after, ['toast error']);

  // Resend: confirmed with recipients × parts, sent under the same reference, counted.
  await page.evaluate(async () => {
    const { db } = window.Quorin;
    for (const m of (await db.snapshot()).messages.filter((x) => x.status === 'unknown')) await db.updateMessage(m.id, { status: 'failed', error: 'rejected', httpStatus: 422 });
  });
  await gotoScreen(page, 'history');
  const reason = await page.textContent('#history-table tr[data-status="failed"] .reason');
  assert.match(reason, /refused this message \(code 422\).*check the number and the text/);
  const requestsBefore = shell.httpRequests.length;
  await page.click('#history-table tr[data-status="failed"] .resend');
  await page.waitForSelector('dialog#ask[open]');
  assert.match(await page.textContent('#ask-text'), /1 .*1/);
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  const resent = shell.httpRequests.slice(requestsBefore).filter((r) => r.url.endsWith('/messages'));
  assert.equal(resent.length, 1);
  await gotoScreen(page, 'history');
  const row = await page.$eval(`#history-table tr[data-status="delivered"]:has-text("${JSON.parse(resent[0].body).to}")`, (tr) => tr.querySelector('.attempts')?.textContent);
  assert.equal(row, 'sent 2 times');
});

test('imports and groups: a clean import reports cleanly, goes into a group in the same step; contacts change in bulk', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { uiLang: 'en' } } });
  const { page } = desk;
  await desk.open();
  await page.evaluate(() => window.Quorin.db.removeDemoData());
  const groupId = await page.evaluate(() => window.Quorin.db.addGroup('Regulars'));
  await gotoScreen(page, 'contacts');
  const files = [
    { name: 'clean.csv', text: 'name,phone\nAli,09121000001\nMina,09121000002\n', added: 2, errors: [] },
    { name: 'no-header.csv', text: 'Omid,09121000003\r\n', added: 1, errors: [] },
    { name: 'gaps.csv', text: 'name,phone\nNo Number,\nBad,12\nGood,09121000004\n', added: 1, errors: ['row 2: the number is missing', 'row 3: invalid number “12”'] },
  ];
  for (const file of files) {
    await page.selectOption('#csv-group', String(groupId));
    const before = await renderCount(page);
    await page.setInputFiles('#csv-input', { name: file.name, mimeType: 'text/csv', buffer: Buffer.from(file.text) });
    await waitForRender(page, before, 'contacts');
    await page.waitForSelector('#import-report:not([hidden]) #import-done'); // the report, not the progress before it
    const report = await page.textContent('#import-report');
    assert.doesNotMatch(report, /null|undefined/, file.name);
    assert.match(await page.textContent('#import-done'), new RegExp(`^${file.added} `), file.name);
    assert.deepEqual(await page.$$eval('#import-report li', (items) => items.map((li) => li.textContent.toLowerCase())), file.errors.map((e) => e.toLowerCase()), file.name);
  }
  const inGroup = await page.evaluate((id) => window.Quorin.db.contactsInGroups([id]).then((list) => list.map((c) => c.name).sort()), groupId);
  assert.deepEqual(inGroup, ['Ali', 'Good', 'Mina', 'Omid']);

  // Bulk: out of the group, then deleted, after a confirmation.
  const tick = (name) => page.check(`#contacts-table tr:has-text("${name}") .contact-select`);
  await tick('Ali');
  await tick('Mina');
  assert.equal(await page.textContent('#bulk-count'), '2 selected');
  let before = await renderCount(page);
  await page.selectOption('#bulk-group', String(groupId));
  await page.click('#bulk-remove-group');
  await waitForRender(page, before, 'contacts');
  const left = await page.evaluate((id) => window.Quorin.db.contactsInGroups([id]).then((list) => list.map((c) => c.name).sort()), groupId);
  assert.deepEqual(left, ['Good', 'Omid']);
  assert.equal(await page.isVisible('#bulk-bar'), false);

  await page.fill('#contact-search', 'o'); // Omid, Good, No Number is not a contact
  await page.check('#select-all');
  assert.equal(await page.textContent('#bulk-count'), '2 selected');
  await page.click('#bulk-delete');
  await page.waitForSelector('dialog#ask[open]');
  before = await renderCount(page);
  await page.click('#ask-yes');
  await waitForRender(page, before, 'contacts');
  assert.deepEqual((await contactNames(page)).sort(), ['Ali', 'Mina']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'contacts-table', 'the focus stays with the list');
});

test('words and labels: language label, home folder hint, demo removal, empty charts, About and the saved folder', async (t) => {
  const cases = [
    { lang: 'fa', label: 'زبان', noData: 'هنوز داده‌ای نیست', version: 'میز پیامک، نسخهٔ 2.0.0.0' },
    { lang: 'en', label: 'Language', noData: 'No data yet', version: 'SMS Desk, version 2.0.0.0' },
  ];
  for (const c of cases) {
    const desk = await openDesk(t, { shellOptions: { settings: { uiLang: c.lang } } });
    const { page } = desk;
    desk.shell.settings.set('backupFolder', desk.shell.saveDir);
    await desk.open();
    await gotoScreen(page, 'settings');
    assert.equal(await page.textContent('label.field:has(#setting-lang) .label'), c.label);
    assert.match(await page.textContent('label.field:has(#setting-backup-folder) .label'), /~\/Documents/);
    await page.click('#backup-now');
    await page.waitForSelector('.toast');
    assert.ok((await page.textContent('.toast')).includes(desk.shell.saveDir), 'the saved notice names the folder');

    await page.click('#remove-demo');
    await page.waitForSelector('#remove-demo', { state: 'detached' });
    assert.equal(await page.isVisible('#demo-banner'), false);
    await gotoScreen(page, 'dashboard');
    assert.deepEqual(await page.$$eval('.chart .no-data', (list) => list.map((n) => n.textContent)), [c.noData, c.noData]);
    await gotoScreen(page, 'settings');
    assert.equal(await page.locator('#remove-demo').count(), 0);

    await page.click('#about-open');
    assert.equal(await page.textContent('#about-version'), c.version);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'about-close');
    await page.keyboard.press('Escape');
    await desk.close();
  }
});

test('keyboard: after a save or a delete the focus stays in the list', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { uiLang: 'en' } } });
  const { page } = desk;
  await desk.open();
  await addContact(page, 'Aaron', '09125550001');
  await addContact(page, 'Bahar', '09125550002');
  const focused = () => page.evaluate(() => {
    const row = document.activeElement.closest('tr');
    return row ? row.querySelector('td:nth-child(2) > span').textContent : document.activeElement.id;
  });
  assert.equal(await focused(), 'Bahar', 'the saved contact');
  const order = await contactNames(page);
  const at = order.indexOf('Aaron');
  await page.click('#contacts-table tr:has-text("Aaron") .delete');
  await page.waitForSelector('dialog#ask[open]');
  const before = await renderCount(page);
  await page.keyboard.press('Enter');
  await waitForRender(page, before, 'contacts');
  const expected = order.filter((n) => n !== 'Aaron')[at] ?? 'contacts-table';
  assert.equal(await focused(), expected, 'the row after the deleted one');
});

test('right to left: fields of numbers, dates and addresses read left to right in Persian', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { uiLang: 'fa' } } });
  const { page } = desk;
  await desk.open();
  const cases = [
    ['contacts', '#contact-phone'],
    ['compose', '#compose-to'],
    ['history', '#history-from'],
    ['history', '#history-to'],
    ['settings', '#setting-system'],
    ['settings', '#setting-gateway'],
    ['settings', '#setting-backup-folder'],
  ];
  for (const [screen, selector] of cases) {
    if (await page.getAttribute('#view', 'data-screen') !== screen) await gotoScreen(page, screen);
    if (screen === 'contacts') await page.click('#contact-new');
    assert.equal(await page.$eval(selector, (field) => getComputedStyle(field).direction), 'ltr', selector);
  }
  assert.deepEqual(desk.errors, []);
});
