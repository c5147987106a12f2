// Writes the README's screenshots of the desk to docs/ (not a test):
//   node tests/web/take-screenshots.mjs
import path from 'node:path';
import { openDesk, gotoScreen, repoRoot } from './harness.mjs';

const out = (name) => path.join(repoRoot, 'docs', name);
const t = { after() {} };

async function shoot(settings, steps) {
  const desk = await openDesk(t, { query: 'logodelay=500', shellOptions: { settings: { smsApiKey: 'demo-key-0001', ...settings } } });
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
console.log('screenshots written to docs/');
