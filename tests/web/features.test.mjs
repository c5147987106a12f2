import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDesk, gotoScreen, waitFor } from './harness.mjs';

const KEY = 'test-key-1234';
const gatewaySending = (state = 'delivered') => (request) => {
  const body = JSON.parse(request.body);
  if (request.url.endsWith('/status')) return { status: 200, body: JSON.stringify({ messages: body.ids.map((id) => ({ id, status: 'delivered' })) }) };
  return { status: 200, body: JSON.stringify({ id: `gw-${body.to}`, status: state }) };
};
const sentBodies = (shell) => shell.httpRequests.filter((r) => r.url.endsWith('/messages')).map((r) => JSON.parse(r.body));

async function send(page, to, text) {
  await gotoScreen(page, 'compose');
  await page.fill('#compose-to', to);
  await page.fill('#compose-text', text);
  await page.click('#compose-send');
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
}

test('templates: {name} is filled per recipient; the opt-out list is left out and counted', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { smsApiKey: KEY, smsRate: '50' }, httpHandler: gatewaySending() } });
  const { page, shell } = desk;
  await desk.open();
  await page.evaluate(() => window.Quorin.db.saveContact({ name: 'Nima', phone: '09121212121' }));
  await gotoScreen(page, 'settings');
  await page.fill('#setting-optout', '۰۹۱۲۳۴۳۴۳۴۳\n+98 912 565 6565');
  await page.click('#settings-save');
  await gotoScreen(page, 'compose');
  await page.fill('#compose-text', 'Hello {name}, your order is ready.');
  await page.fill('#template-name', 'ready');
  await page.click('#template-save');
  await page.waitForSelector('#template-pick option:text("ready")', { state: 'attached' });
  await page.fill('#compose-text', '');
  await page.selectOption('#template-pick', { label: 'ready' });
  assert.equal(await page.inputValue('#compose-text'), 'Hello {name}, your order is ready.');
  await page.fill('#compose-to', '09121212121, 09129999999, 09123434343, 09125656565');
  await page.click('#compose-send');
  // The form is checked against the store first: the note comes with the question.
  await page.waitForSelector('dialog#ask[open]');
  assert.match(await page.textContent('#compose-optout'), /۲/);
  await page.click('#ask-yes');
  await page.waitForSelector('#send-summary');
  const texts = Object.fromEntries(sentBodies(shell).map((b) => [b.to, b.text]));
  assert.deepEqual(texts, { '09121212121': 'Hello Nima, your order is ready.', '09129999999': 'Hello , your order is ready.' });
});

test('delivery states are refreshed while the desk is open', async (t) => {
  const desk = await openDesk(t, { shellOptions: { settings: { smsApiKey: KEY, smsRate: '50', statusRefreshSeconds: '5' }, httpHandler: gatewaySending('queued') } });
  const { page, shell } = desk;
  await desk.open();
  await send(page, '09121313131', 'ping');
  await gotoScreen(page, 'history');
  await waitFor(() => shell.httpRequests.some((r) => r.url.endsWith('/status')), 30000);
  await page.waitForSelector('#history-table tr[data-status="delivered"]:has-text("09121313131")');
});

test('the system number: a warning while it is still 0', async (t) => {
  for (const [number, warned] of [['0', true], ['3000555', false]]) {
    const desk = await openDesk(t, { shellOptions: { settings: { SystemNumber: number } } });
    await desk.open();
    assert.equal(await desk.page.isVisible('#system-banner'), warned, number);
    await desk.close();
  }
});

test('groups: deleting one asks first, in the desk\'s own dialog', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  await gotoScreen(page, 'contacts');
  const chip = page.locator('.chip').first();
  const name = await chip.locator('span').first().textContent();
  const count = await page.locator('.chip').count();
  for (const [answer, left] of [['#ask-no', count], ['#ask-yes', count - 1]]) {
    await page.locator('.chip').first().locator('.chip-remove').click();
    assert.ok((await page.textContent('#ask-text')).includes(name));
    await page.click(answer);
    await page.waitForFunction((n) => document.querySelectorAll('.chip').length === n, left);
  }
});

// ---- usable by everyone ----
// Every visible text against what lies behind it (colours with alpha blended, both ends
// of a gradient), at least 4.5:1; disabled controls are exempt.
function lowContrast() {
  const parse = (text) => [...String(text).matchAll(/rgba?\(([^)]+)\)/g)].map((m) => {
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  });
  const blend = (top, bottom) => ({ r: top.r * top.a + bottom.r * (1 - top.a), g: top.g * top.a + bottom.g * (1 - top.a), b: top.b * top.a + bottom.b * (1 - top.a), a: 1 });
  const backgrounds = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      const gradient = style.backgroundImage !== 'none' ? parse(style.backgroundImage) : [];
      if (gradient.length) {
        layers.push(gradient);
        break;
      }
      const [color] = parse(style.backgroundColor);
      if (color && color.a > 0) {
        layers.push([color]);
        if (color.a === 1) break;
      }
    }
    let results = [{ r: 255, g: 255, b: 255, a: 1 }];
    for (const layer of layers.reverse()) results = layer.flatMap((color) => results.map((below) => blend(color, below)));
    return results;
  };
  const luminance = ({ r, g, b }) => {
    const channel = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const failures = [];
  for (const element of document.querySelectorAll('body *')) {
    if (element.closest('#splash, #receipt, [hidden], dialog:not([open])') || element.disabled || element.closest('[disabled]')) continue;
    const ownText = [...element.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!ownText || !element.getClientRects().length || getComputedStyle(element).visibility === 'hidden') continue;
    for (const behind of backgrounds(element)) {
      const [fg] = parse(getComputedStyle(element).color);
      const value = ratio(blend(fg, behind), behind);
      if (value < 4.5) failures.push(`${element.tagName.toLowerCase()}#${element.id}.${element.className} "${element.textContent.trim().slice(0, 20)}" ${value.toFixed(2)}`);
    }
  }
  return [...new Set(failures)];
}

test('contrast: every text of every screen reaches 4.5:1 in both themes', async (t) => {
  for (const dark of ['0', '1']) {
    const desk = await openDesk(t, { shellOptions: { settings: { DarkMode: dark, SystemNumber: '0' } } });
    const { page } = desk;
    await desk.open();
    for (const screen of ['dashboard', 'contacts', 'compose', 'history', 'settings']) {
      await gotoScreen(page, screen);
      assert.deepEqual(await page.evaluate(lowContrast), [], `${screen}, dark ${dark}`);
    }
    await desk.close();
  }
});

test('reading order: user texts take their own direction; the focus moves to the new screen; charts have a text summary', async (t) => {
  const desk = await openDesk(t);
  const { page } = desk;
  await desk.open();
  const summaries = await page.$$eval('.chart-summary', (items) => items.map((item) => item.textContent));
  assert.equal(summaries.length, 2);
  const total = await page.evaluate(() => window.Chart.getChart('chart-per-day').data.datasets[0].data.reduce((a, b) => a + b, 0));
  assert.ok(summaries[0].includes(new Intl.NumberFormat('fa-IR').format(total)), summaries[0]);

  await page.evaluate(() => window.Quorin.db.addMessages([{ phone: '09121414141', name: 'Anna', text: 'Parcel 42 left the store.', status: 'sent' }]));
  for (const screen of ['history', 'contacts', 'compose', 'settings']) {
    await gotoScreen(page, screen);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen-title', screen);
  }
  await gotoScreen(page, 'history');
  const english = page.locator('#history-table tr:has-text("Parcel 42 left the store.") td.text span[dir]');
  assert.equal(await english.evaluate((span) => [span.getAttribute('dir'), getComputedStyle(span).direction].join(' ')), 'auto ltr');
});
