// Measures the web application, printed and never asserted:
//  1. the packed size: every web file gzip-compressed (as the packer stores them),
//     against the 600 KiB budget;
//  2. the first meaningful paint after the "load" bridge call: from the moment the
//     page calls "load" to the first frame in which the desk's main screen is drawn
//     (the splash's own delay is not counted), against a bare page that shows only
//     the logo, from its navigation start to its first contentful paint;
//  3. a year of use (100,000 messages, 20,000 contacts): the dashboard's paint after
//     "load" against 300 ms, the first history page after the store is open against
//     100 ms, and the time to build the full backup archive.
// QUORIN_BENCH_RUNS sets the number of starts; QUORIN_BENCH_STEPS prints the page's
// own marks of each start; QUORIN_BENCH_ONLY_YEAR and QUORIN_BENCH_ONLY_PAINT run
// only the year of use or only the size and paint parts.
import { readFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { gzipSync } from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import { startStaticServer, webRoot, webRequire } from '../tests/web/harness.mjs';

const { chromium } = webRequire('playwright-core');
const NAMES = ['desktop.ini', 'index.html', 'css/style.css', 'fonts/samim.ttf', 'imgs/logo.png', 'js/app.js', 'js/db.js',
  'js/corvane.js', 'js/seed.js', 'js/sms.js', 'lib/chart.min.js', 'supperadministrator.html'];
const RUNS = Number(process.env.QUORIN_BENCH_RUNS || 7);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function packedSize() {
  let raw = 0;
  let packed = 0;
  console.log('file                        raw bytes   gzip bytes');
  for (const name of NAMES) {
    const bytes = await readFile(path.join(webRoot, name));
    const gz = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    packed += gz;
    console.log(`${name.padEnd(26)} ${String(bytes.length).padStart(10)} ${String(gz).padStart(12)}`);
  }
  const budget = 600 * 1024;
  console.log(`total                      ${String(raw).padStart(10)} ${String(packed).padStart(12)}`);
  console.log(`packed size: ${(packed / 1024).toFixed(1)} KiB; ratio to the 600 KiB budget: ${(packed / budget).toFixed(3)}`);
}

async function launch(temp, run) {
  return chromium.launchPersistentContext(path.join(temp, `profile-${run}`), {
    executablePath: process.env.QUORIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
}

// An in-page stand-in for the shell, so that only the page's own work is timed: it
// answers "load" and "getreg" with the same scripts the shell runs, a task later.
function inPageShell(settings) {
  const run = (script) => setTimeout(() => (0, eval)(script), 0);
  const esc = (text) => String(text).replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\r/g, '\\r').replace(/\n/g, '\\n').replace(/\t/g, '\\t');
  window.corvaneCallbackProcedurePointer = (text) => {
    const [command, a1 = '', a2 = ''] = JSON.parse(JSON.parse(JSON.stringify(text)));
    if (command === 'load') {
      if (window.benchLoadAt === undefined) window.benchLoadAt = performance.now();
      for (const [name, value] of Object.entries(settings)) run(`localStorage.setItem('${esc(name)}','${esc(value)}');`);
    } else if (command === 'getreg' && a1) {
      run(`(async function() { ProceduresetResultValue = '${esc(settings[a1] ?? '')}'; })();`);
    } else if (command === 'setreg' && a1 && a2) {
      settings[a1] = a2;
    }
    return Promise.resolve();
  };
  // The page marks its own paint: once the dashboard reports its charts drawn, the time
  // is taken after the next animation frame has run and rendered (a task queued from
  // that frame's callback runs after its paint). Waiting here and not in the test
  // driver keeps the driver's polling and its injected script out of the measured time.
  window.benchPainted = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!document.querySelector('.dashboard[data-charts="drawn"]')) return;
      observer.disconnect();
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
      });
    });
    observer.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-charts'] });
  });
}

// Times one start: from the "load" call to the frame after the main screen is drawn
// (taken in the page, see inPageShell).
async function startOnce(page, base) {
  await page.goto(`${base}/index.html?ver=2.0.0.0&exe=quorin&token=ABCDEF0123456789ABCDEF0123456789&logodelay=500`);
  const times = await page.evaluate(async () => {
    const guard = new Promise((resolve, reject) => setTimeout(() => reject(new Error('the dashboard was not drawn')), 60000));
    const paintedAt = await Promise.race([window.benchPainted, guard]);
    return {
      total: paintedAt - window.benchLoadAt,
      steps: performance.getEntriesByType('mark').map((m) => `${m.name.replace('quorin-', '')} ${(m.startTime - window.benchLoadAt).toFixed(0)}`).join(', '),
    };
  });
  if (process.env.QUORIN_BENCH_STEPS) console.log(`  steps after "load" (ms): ${times.steps}`);
  return times.total;
}

// First start (empty profile: the demo data is written) and a later start.
async function deskPaint(base, temp, run) {
  const context = await launch(temp, run);
  const page = context.pages()[0] ?? await context.newPage();
  await page.addInitScript(inPageShell, { SystemNumber: '0', thermalWidth: '70', thermalPaddingTop: '3', thermalPaddingRight: '2', DarkMode: '0' });
  const first = await startOnce(page, base);
  // A later start finds the demo data stored: its write may still be under way.
  await page.evaluate(() => window.Quorin.db.getMeta('demoSeeded'));
  const later = await startOnce(page, base);
  await context.close();
  return { first, later };
}

async function barePaint(base, temp, run) {
  const context = await launch(temp, `bare-${run}`);
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(`${base}/bare.html`);
  await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  const fcp = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime);
  await context.close();
  return fcp;
}

async function paint() {
  const temp = await mkdtemp(path.join(os.tmpdir(), 'quorin-bench-'));
  // The anchor page lives beside the desk so that both come from the same server.
  const root = path.join(temp, 'root');
  await (await import('node:fs/promises')).cp(webRoot, root, { recursive: true });
  await writeFile(path.join(root, 'bare.html'), '<!doctype html><html><body style="margin:0;background:#667eea"><img src="imgs/logo.png" width="128" height="128"></body></html>');
  const server = await startStaticServer(root);
  try {
    await deskPaint(server.base, temp, 'warm');
    const first = [];
    const later = [];
    const bare = [];
    for (let run = 0; run < RUNS; run += 1) {
      const times = await deskPaint(server.base, temp, run);
      first.push(times.first);
      later.push(times.later);
      bare.push(await barePaint(server.base, temp, run));
    }
    const bareMs = median(bare);
    const show = (label, values) => {
      const ms = median(values);
      console.log(`${label} (median of ${RUNS}): ${ms.toFixed(1)} ms  [runs: ${values.map((v) => v.toFixed(0)).join(', ')}]`);
      console.log(`  ratio to the anchor: ${(ms / bareMs).toFixed(2)}; to the 300 ms target: ${(ms / 300).toFixed(2)}`);
    };
    console.log(`anchor, bare logo page from navigation to first paint (median of ${RUNS}): ${bareMs.toFixed(1)} ms`);
    show('first meaningful paint after "load", first start (demo data written)', first);
    show('first meaningful paint after "load", later start', later);
  } finally {
    await server.close();
    await rm(temp, { recursive: true, force: true });
  }
}

// Fills the store of one profile with a year of use, in batches.
async function fillYear(page) {
  await page.evaluate(async () => {
    const { db } = window.Quorin;
    await db.removeDemoData();
    const states = ['delivered', 'delivered', 'delivered', 'sent', 'queued', 'failed'];
    const year = 365 * 24 * 60 * 60 * 1000;
    const now = Date.now();
    const contacts = Array.from({ length: 20000 }, (_, i) => ({ name: `مشتری ${i}`, phone: `0912${String(i).padStart(7, '0')}`, groupIds: [], note: '', createdAt: now }));
    await db.addMany('contacts', contacts);
    for (let batch = 0; batch < 10; batch += 1) {
      const messages = Array.from({ length: 10000 }, (_, j) => {
        const i = batch * 10000 + j;
        return { phone: contacts[i % 20000].phone, name: contacts[i % 20000].name, text: `سفارش ${i} آماده است.`, status: states[i % states.length], gatewayId: `gw-${i}`, clientRef: `r-${i}`, createdAt: now - Math.floor((i / 100000) * year), parts: 1, encoding: 'UCS-2' };
      });
      await db.addMany('messages', messages);
    }
  });
}

async function yearOfUse(base, temp) {
  const context = await launch(temp, 'year');
  const page = context.pages()[0] ?? await context.newPage();
  await page.addInitScript(inPageShell, { SystemNumber: '3000', DarkMode: '0', lastScreen: 'dashboard' });
  await startOnce(page, base);
  const filling = performance.now();
  await fillYear(page);
  console.log(`a year of use written (100,000 messages, 20,000 contacts) in ${((performance.now() - filling) / 1000).toFixed(1)} s`);
  const runs = Math.max(3, Math.ceil(RUNS / 2));
  const dashboard = [];
  for (let run = 0; run < runs; run += 1) dashboard.push(await startOnce(page, base));
  const history = [];
  for (let run = 0; run < runs; run += 1) {
    history.push(await page.evaluate(async () => {
      await window.Quorin.db.open();
      const started = performance.now();
      await window.Quorin.app.show('history');
      const took = performance.now() - started;
      if (!document.querySelector('#history-table tbody tr')) throw new Error('no history rows');
      await window.Quorin.app.show('dashboard');
      return took;
    }));
  }
  const backup = [];
  let size = 0;
  for (let run = 0; run < 2; run += 1) {
    const result = await page.evaluate(async () => {
      const started = performance.now();
      const archive = await window.Quorin.app.backupArchive();
      return { ms: performance.now() - started, size: archive.size };
    });
    backup.push(result.ms);
    size = result.size;
  }
  await context.close();
  const line = (label, values, target) => {
    const ms = median(values);
    console.log(`${label} (median of ${values.length}): ${ms.toFixed(1)} ms  [runs: ${values.map((v) => v.toFixed(0)).join(', ')}]${target ? `; ratio to the ${target} ms target: ${(ms / target).toFixed(2)}` : ''}`);
  };
  line('a year of use: dashboard paint after "load"', dashboard, 300);
  line('a year of use: first history page after the store is open', history, 100);
  line(`a year of use: full backup archive built (${(size / 1024 / 1024).toFixed(1)} MiB)`, backup, 0);
}

async function largeStore() {
  const temp = await mkdtemp(path.join(os.tmpdir(), 'quorin-bench-year-'));
  const server = await startStaticServer(webRoot);
  try {
    await yearOfUse(server.base, temp);
  } finally {
    await server.close();
    await rm(temp, { recursive: true, force: true });
  }
}

if (!process.env.QUORIN_BENCH_ONLY_YEAR) {
  await packedSize();
  await paint();
}
if (!process.env.QUORIN_BENCH_ONLY_PAINT) await largeStore();
