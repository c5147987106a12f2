// Writes the README's screenshots of the desk to docs/ (not a test):
//   node tests/web/take-screenshots.mjs
import path from 'node:path';
import { openDesk, gotoScreen, repoRoot } from './harness.mjs';

const out = (name) => path.join(repoRoot, 'docs', name);
const t = { after() {} };

async function shoot(settings, steps, httpHandler = undefined) {
  const desk = await openDesk(t, { query: 'logodelay=500', shellOptions: { settings: { smsApiKey: 'demo-key-0001', smsRate: '50', SystemNumber: '30001234', ...settings }, httpHandler } });
  try {
    await desk.open();
    await desk.page.waitForSelector('body[data-splash="done"]');
    await desk.page.evaluate(() => document.fonts.ready);
    for (const [screen, file, prepare] of steps) {
      await gotoScreen(desk.page, screen);
      if (prepare) await prepare(desk.page);
      if (screen === 'dashboard') await desk.page.waitForSelector('.dashboard[data-charts="drawn"]');
      await desk.page.screenshot({ path: out(file) });
    }
  } finally {
    await desk.close();
  }
}

const typeMessage = (text) => async (page) => {
  await page.fill('#compose-to', '09121234567, 09120000002');
  await page.fill('#compose-text', text);
};

await shoot({}, [
  ['dashboard', 'web-dashboard-light-rtl.png'],
  ['contacts', 'web-contacts-light-rtl.png'],
  ['compose', 'web-compose-light-rtl.png', typeMessage('سلام! سفارش شما آماده تحویل است. با تشکر از خرید شما.')],
]);
await shoot({ DarkMode: '1' }, [
  ['dashboard', 'web-dashboard-dark-rtl.png'],
  ['history', 'web-history-dark-rtl.png'],
]);
await shoot({ uiLang: 'en' }, [
  ['dashboard', 'web-dashboard-light-ltr.png'],
  ['compose', 'web-compose-light-ltr.png', typeMessage('Hello! Your order is ready for pickup. Thank you for shopping with us.')],
]);
// A restore with its report, and a bulk run in progress (the gateway answers three
// messages and then keeps the fourth waiting).
const restoreBackup = async (page) => {
  const bytes = await page.evaluate(async () => Array.from(new Uint8Array(await (await window.Quorin.app.backupArchive()).arrayBuffer())));
  await page.evaluate(() => window.Quorin.db.updateMessage(1, { text: 'changed' }));
  await page.click('#restore-open');
  await page.setInputFiles('#restore-file', { name: 'quorin-backup.zip', mimeType: 'application/zip', buffer: Buffer.from(bytes) });
  await page.waitForSelector('#restore-table');
};
const bulkRun = async (page) => {
  await page.fill('#compose-to', Array.from({ length: 12 }, (_, i) => `0912100${String(i).padStart(4, '0')}`).join('\n'));
  await page.fill('#compose-text', await page.evaluate(() => (document.documentElement.lang === 'fa' ? 'سلام {name}، سفارش شما آماده است.' : 'Hello {name}, your order is ready.')));
  await page.click('#compose-send');
  await page.click('#ask-yes');
  await page.waitForFunction(() => Number(document.getElementById('send-bar')?.value) >= 3);
};
let answered = 0;
const slowGateway = () => (answered++ % 12 < 3 ? { status: 200, body: '{"id":"gw","status":"queued"}' } : new Promise(() => {}));
for (const [lang, dir] of [['fa', 'rtl'], ['en', 'ltr']]) {
  await shoot({ uiLang: lang }, [['settings', `web-restore-${dir}.png`, restoreBackup]]);
  answered = 0;
  await shoot({ uiLang: lang }, [['compose', `web-bulk-run-${dir}.png`, bulkRun]], slowGateway);
}
console.log('screenshots written to docs/');
