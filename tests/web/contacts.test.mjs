import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen } from './harness.mjs';

const rowByPhone = (page, phone) => page.locator('#contacts-table tbody tr', { has: page.locator(`td.phone:text-is("${phone}")`) });

test('contacts: add, edit, delete, search and duplicate numbers', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'contacts');

  await page.click('#contact-new');
  await page.fill('#contact-name', 'پریسا نوری');
  await page.fill('#contact-phone', '۰۹۱۲ ۳۴۵ ۶۷۸۹'); // Persian digits and blanks are normalised
  await page.click('#contact-save');
  await page.waitForSelector('#contact-form', { state: 'hidden' });
  await rowByPhone(page, '09123456789').waitFor();

  // Edit: new name and a group.
  await rowByPhone(page, '09123456789').locator('button.edit').click();
  await page.fill('#contact-name', 'Parisa Nouri');
  await page.locator('#contact-form .contact-group').first().check();
  await page.click('#contact-save');
  await page.waitForSelector('#contact-form', { state: 'hidden' });
  const edited = rowByPhone(page, '09123456789');
  assert.match(await edited.textContent(), /Parisa Nouri/);
  assert.equal(await edited.locator('.tag').count() >= 1, true);

  // Bad input is refused with a clear message and nothing is stored.
  const cases = [
    { name: 'X', phone: 'abc', error: /abc/ },
    { name: '', phone: '09120000099', error: /.+/ },
    { name: 'Copy', phone: '09123456789', error: /09123456789/ },
  ];
  for (const c of cases) {
    await page.click('#contact-new');
    await page.fill('#contact-name', c.name);
    await page.fill('#contact-phone', c.phone);
    await page.click('#contact-save');
    await page.waitForFunction(() => document.querySelector('#contact-error').textContent !== '');
    assert.match(await page.textContent('#contact-error'), c.error);
  }
  assert.equal(await rowByPhone(page, '09123456789').count(), 1);

  // Search by name and by Persian digits of the number.
  await page.fill('#contact-search', 'parisa');
  assert.equal(await page.locator('#contacts-table tbody tr:visible').count(), 1);
  await page.fill('#contact-search', '۳۴۵۶');
  assert.equal(await page.locator('#contacts-table tbody tr:visible').count(), 1);
  await page.fill('#contact-search', '');

  await rowByPhone(page, '09123456789').locator('button.delete').click();
  await page.click('#ask-yes');
  await page.waitForFunction(() => ![...document.querySelectorAll('#contacts-table td.phone')].some((td) => td.textContent === '09123456789'));
  assert.deepEqual(desk.errors, []);
});

test('contacts: CSV import adds good rows and reports each bad one', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'contacts');
  const csv = [
    'name,phone,group',
    'Ali,09121111111,Customers',
    'Bita,not-a-number,Customers',
    ',09122222222,',
    '"Cyrus, Jr.",+98 912 333 3333,Customers|Friends',
    'Dara,09121111111,', // duplicate of row 2
    'سارا,۰۹۱۲۴۴۴۴۴۴۴,دوستان',
  ].join('\r\n');
  await page.setInputFiles('#csv-input', { name: 'contacts.csv', mimeType: 'text/csv', buffer: Buffer.from(`\ufeff${csv}`) });
  await page.waitForSelector('#import-report:not([hidden]) #import-done'); // the report, not the progress before it
  const bad = await page.$$eval('#import-report li', (items) => items.map((li) => [Number(li.dataset.row), li.textContent]));
  assert.deepEqual(bad.map(([row]) => row), [3, 4, 6]);
  assert.match(bad[0][1], /not-a-number/);
  assert.match(bad[2][1], /09121111111/);
  const phones = await page.$$eval('#contacts-table td.phone', (cells) => cells.map((c) => c.textContent));
  for (const phone of ['09121111111', '09123333333', '09124444444']) assert.ok(phones.includes(phone), phone);
  const groups = await page.$$eval('.chip', (chips) => chips.map((c) => c.textContent));
  for (const name of ['Customers', 'Friends', 'دوستان']) assert.ok(groups.some((g) => g.includes(name)), name);

  // Filtering by an imported group.
  const friends = await page.$eval('.chip:has-text("Friends")', (chip) => chip.dataset.group);
  await page.selectOption('#group-filter', friends);
  assert.equal(await page.locator('#contacts-table tbody tr:visible').count(), 1);
});
