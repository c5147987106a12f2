// Measures the web application, printed and never asserted, in both engines it runs
// in: Chromium (through Playwright, the shell stood in for in the page) and WebKitGTK
// in the real program (through WebKitWebDriver, see web_engines.mjs):
//  1. the packed size: every web file gzip-compressed (as the packer stores them),
//     against the 600 KiB budget;
//  2. the first meaningful paint after "load": from the desk's start mark, just
//     before its "load" bridge call, to the first frame that shows its main screen
//     (the splash's own delay is not counted), at a first start (empty store: the
//     demo data is written) and a later one, against 300 ms; in Chromium also a bare
//     page that shows only the logo, from navigation to first contentful paint;
//  3. a year (100,000 messages, 20,000 contacts) and ten years of data (1,000,000
//     messages, 200,000 contacts): the dashboard's paint after "load" against 300 ms,
//     the first history page against 100 ms, searches in the history against 300 ms
//     (one contact's number right after a start, after the desk was idle, and again;
//     the last digits of a number; a word in every message) with the page's memory
//     before the search index is read and after, a CSV import of 100,000 contacts
//     against 10 s, and the full backup archive written through the bridge against
//     3 s, with the page's memory before, at its highest while it is written and after.
// Every figure is printed with its target and, for WebKitGTK, its Chromium figure.
// QUORIN_BENCH_RUNS sets the number of starts; QUORIN_BENCH_STEPS prints the page's
// own marks of each start; QUORIN_BENCH_SIZES ("year,decade" by default) and
// QUORIN_BENCH_ENGINES ("webkit,chromium") choose what runs; QUORIN_BENCH_ONLY_PAINT
// and QUORIN_BENCH_ONLY_DATA run only the size and paint parts or only the data;
// QUORIN_BENCH_DATA ("start,history,search,backup,import") chooses the data's figures.
// QUORIN_BENCH_PROFILES names a folder that keeps each engine's filled store between
// runs (a store that already holds its data is not filled again), so that the
// ten-year backup can be run again without minutes of filling. QUORIN_BENCH_HEAP_LOG
// also prints WebKitGTK's script heap after full collections while the backup is
// written (its collector's log, see web_shell_host.py).
import { readFile, mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { gzipSync } from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import { startStaticServer, webRoot, webRequire } from '../tests/web/harness.mjs';
import { chromiumEngine, shellEngine } from './web_engines.mjs';
import * as scenario from './web_scenarios.mjs';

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

async function barePaint(base, temp, run) {
  const context = await chromium.launchPersistentContext(path.join(temp, `bare-${run}`), {
    executablePath: process.env.QUORIN_CHROMIUM || '/usr/bin/chromium', headless: true, viewport: { width: 1280, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(`${base}/bare.html`);
  await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  const fcp = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime);
  await context.close();
  return fcp;
}


const ENGINES = (process.env.QUORIN_BENCH_ENGINES || 'webkit,chromium').split(',');
const SIZES = {
  year: { label: 'a year', messages: 100000, contacts: 20000, spanMs: 365 * 86400000 },
  decade: { label: 'ten years', messages: 1000000, contacts: 200000, spanMs: 3650 * 86400000 },
};
const PAINT_SETTINGS = { SystemNumber: '0', thermalWidth: '70', thermalPaddingTop: '3', thermalPaddingRight: '2', DarkMode: '0' };
const DATA_SETTINGS = { SystemNumber: '3000', DarkMode: '0', lastScreen: 'dashboard', autobackup: 'cancel' };

// figures[label] = {target, unit, webkit: [...], chromium: [...]}, in the order found.
const figures = new Map();
function record(label, engine, value, target, unit = 'ms') {
  if (!figures.has(label)) figures.set(label, { target, unit, WebKitGTK: [], Chromium: [] });
  figures.get(label)[engine].push(value);
}

const KEPT = process.env.QUORIN_BENCH_PROFILES || '';
const heapLog = Boolean(process.env.QUORIN_BENCH_HEAP_LOG);

async function openEngine(which, temp, base, name, settings) {
  if (which === 'chromium') return chromiumEngine(base, path.join(KEPT || temp, `chromium-${name}`), settings);
  if (!KEPT) return shellEngine(settings, { heapLog });
  const home = path.join(KEPT, `webkit-${name}`);
  await mkdir(home, { recursive: true });
  return shellEngine(settings, { home, heapLog });
}

async function startTimes(engine, label) {
  const times = await engine.run(scenario.paintAfterLoad);
  if (process.env.QUORIN_BENCH_STEPS) console.log(`  ${engine.name} ${label}: steps after start (ms): ${times.steps}`);
  return times;
}

async function paintIn(which, base, temp) {
  for (let run = 0; run < RUNS; run += 1) {
    const engine = await openEngine(which, temp, base, `paint-${run}`, PAINT_SETTINGS);
    try {
      record('first meaningful paint after "load", first start (demo data written)', engine.name, (await startTimes(engine, 'first start')).ms, 300);
      await engine.run(() => window.Quorin.db.getMeta('demoSeeded'));
      await engine.restart();
      record('first meaningful paint after "load", later start', engine.name, (await startTimes(engine, 'later start')).ms, 300);
    } finally {
      await engine.close();
    }
  }
}

async function paint() {
  const temp = await mkdtemp(path.join(os.tmpdir(), 'quorin-bench-'));
  // The anchor page lives beside the desk so that both come from the same server.
  const root = path.join(temp, 'root');
  await (await import('node:fs/promises')).cp(webRoot, root, { recursive: true });
  await writeFile(path.join(root, 'bare.html'), '<!doctype html><html><body style="margin:0;background:#667eea"><img src="imgs/logo.png" width="128" height="128"></body></html>');
  const server = await startStaticServer(root);
  try {
    const bare = [];
    for (let run = 0; run < RUNS; run += 1) bare.push(await barePaint(server.base, temp, run));
    console.log(`anchor, bare logo page in Chromium from navigation to first paint (median of ${RUNS}): ${median(bare).toFixed(1)} ms`);
    for (const which of ENGINES) await paintIn(which, server.base, temp);
  } finally {
    await server.close();
    await rm(temp, { recursive: true, force: true });
  }
}

async function fill(engine, size) {
  const stored = await engine.run(() => window.Quorin.db.storedCounts().then((counts) => Object.values(counts.states).reduce((a, b) => a + b, 0)));
  if (KEPT && stored === size.messages) {
    console.log(`${engine.name}: ${size.label} of data kept from an earlier run`);
    return;
  }
  const started = performance.now();
  const batch = 10000;
  const total = size.contacts + size.messages;
  let done = 0;
  let shown = -1;
  const now = Date.now();
  for (const [kind, count] of [['contacts', size.contacts], ['messages', size.messages]]) {
    for (let from = 0; from < count; from += batch) {
      await engine.run(scenario.fillBatch, kind, from, Math.min(batch, count - from), size.contacts, size.messages, size.spanMs, now);
      done += Math.min(batch, count - from);
      const percent = Math.floor((done / total) * 10) * 10;
      if (percent !== shown) {
        shown = percent;
        console.log(`  ${engine.name}: filling ${size.label} of data: ${percent}% (${done.toLocaleString('en')} of ${total.toLocaleString('en')} records, ${((performance.now() - started) / 1000).toFixed(0)} s)`);
      }
    }
  }
  console.log(`${engine.name}: ${size.label} of data (${size.messages.toLocaleString('en')} messages, ${size.contacts.toLocaleString('en')} contacts) written in ${((performance.now() - started) / 1000).toFixed(1)} s`);
}

// One full backup through the bridge, the save dialog answered with a file in the
// program's home; with `sample`, the page's memory is read every 250 ms meanwhile,
// and once more two seconds after the archive was written.
async function backupOnce(engine, sample) {
  const memory = { before: sample ? await engine.memoryKiB() : 0, peak: 0, after: 0 };
  memory.peak = memory.before;
  const heapBefore = sample ? await engine.liveHeapKiB() : null;
  await engine.run(scenario.startBackup);
  let finished = false;
  const sampling = (async () => {
    while (sample && !finished) {
      memory.peak = Math.max(memory.peak, await engine.memoryKiB());
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  })();
  if (engine.home) await engine.saveDialog(path.join(engine.home, 'quorin-bench-backup.zip'));
  const result = await engine.run(scenario.finishBackup);
  finished = true;
  await sampling;
  if (sample) {
    await new Promise((resolve) => setTimeout(resolve, 2000));
    memory.after = await engine.memoryKiB();
    const heap = await engine.liveHeapKiB();
    if (heap) {
      memory.heap = { before: heapBefore.last, peak: heap.highest, after: heap.last };
    }
  }
  return { ...result, memory };
}

// The backup timed alone, then once more with its memory sampled (a sample may cost
// the page time: Chromium's collects the garbage first).
async function backupIn(engine, size) {
  const timed = await backupOnce(engine, false);
  record(`${size.label}: full backup archive written through the bridge`, engine.name, timed.ms, 3000);
  record(`${size.label}: backup archive size`, engine.name, timed.size / 1048576, 0, 'MiB');
  const { memory } = await backupOnce(engine, true);
  const kind = 'WebKitGTK: web process resident; Chromium: script heap after a collection';
  record(`${size.label}: page memory before the backup (${kind})`, engine.name, memory.before / 1024, 0, 'MiB');
  record(`${size.label}: page memory at its highest while the backup is written`, engine.name, memory.peak / 1024, 0, 'MiB');
  record(`${size.label}: page memory 2 s after the backup`, engine.name, memory.after / 1024, 0, 'MiB');
  if (memory.heap) {
    const live = 'WebKitGTK: script heap after a full collection';
    record(`${size.label}: ${live}, before the backup`, engine.name, memory.heap.before / 1024, 0, 'MiB');
    record(`${size.label}: ${live}, at its highest while the backup is written`, engine.name, memory.heap.peak / 1024, 0, 'MiB');
    record(`${size.label}: ${live}, latest after the backup`, engine.name, memory.heap.after / 1024, 0, 'MiB');
  }
}

const SEARCH_IDLE_MS = 6000;
const DATA_PARTS = new Set((process.env.QUORIN_BENCH_DATA || 'start,history,search,backup,import').split(','));

// Searches for one contact's number: the first search right after a start (the index
// read from the store by the search), the first once the desk was idle a while after
// a start (read by then), then again (from the page's copy); the page's memory before
// the index is read and after the searches.
async function searchIn(engine, size, runs) {
  const needle = `0912${String(Math.floor(size.contacts / 3)).padStart(7, '0')}`;
  const kind = 'WebKitGTK: web process resident; Chromium: script heap after a collection';
  await engine.restart();
  await engine.run(scenario.paintAfterLoad);
  record(`${size.label}: page memory after a start, the search index not read (${kind})`, engine.name, (await engine.memoryKiB()) / 1024, 0, 'MiB');
  const first = await engine.run(scenario.historySearch, needle);
  record(`${size.label}: history search for one contact's number, first right after a start`, engine.name, first.ms, 300);
  await engine.restart();
  await engine.run(scenario.paintAfterLoad);
  await new Promise((resolve) => setTimeout(resolve, SEARCH_IDLE_MS));
  const idle = await engine.run(scenario.historySearch, needle);
  record(`${size.label}: history search for one contact's number, first after a start and ${SEARCH_IDLE_MS / 1000} s idle`, engine.name, idle.ms, 300);
  for (let run = 0; run < runs; run += 1) record(`${size.label}: history search for one contact's number`, engine.name, (await engine.run(scenario.historySearch, needle)).ms, 300);
  const other = `${String(Math.floor(size.contacts / 7)).padStart(7, '0').slice(-5)}`;
  record(`${size.label}: history search for the last digits of a number`, engine.name, (await engine.run(scenario.historySearch, other)).ms, 300);
  record(`${size.label}: history search for a word in every message`, engine.name, (await engine.run(scenario.historySearch, 'سفارش')).ms, 300);
  record(`${size.label}: page memory after the searches (${kind})`, engine.name, (await engine.memoryKiB()) / 1024, 0, 'MiB');
  record(`${size.label}: search index built afresh (a store of the schema before it)`, engine.name, (await engine.run(scenario.rebuildSearchIndex)).ms, 0);
}

async function dataIn(which, size, base, temp) {
  const engine = await openEngine(which, temp, base, `data-${size.label}`, DATA_SETTINGS);
  try {
    await startTimes(engine, 'first start');
    await fill(engine, size);
    const runs = Math.max(3, Math.ceil(RUNS / 2));
    for (let run = 0; run < runs && DATA_PARTS.has('start'); run += 1) {
      await engine.restart();
      const times = await startTimes(engine, `${size.label} start`);
      record(`${size.label}: dashboard paint after "load"`, engine.name, times.ms, 300);
    }
    for (let run = 0; run < runs && DATA_PARTS.has('history'); run += 1) record(`${size.label}: first history page`, engine.name, (await engine.run(scenario.historyPage)).ms, 100);
    if (DATA_PARTS.has('search')) await searchIn(engine, size, runs);
    if (DATA_PARTS.has('backup')) await backupIn(engine, size);
    if (!DATA_PARTS.has('import')) return;
    const imported = await engine.run(scenario.csvImport, 100000, 0);
    record(`${size.label}: CSV import of 100,000 contacts`, engine.name, imported.ms, 10000);
    if (imported.added !== 100000) console.log(`  ${engine.name}: the import added ${imported.added} contacts, ${imported.errors} rows refused`);
  } finally {
    await engine.close();
  }
}

async function data() {
  const temp = await mkdtemp(path.join(os.tmpdir(), 'quorin-bench-data-'));
  const server = await startStaticServer(webRoot);
  try {
    const sizes = (process.env.QUORIN_BENCH_SIZES || 'year,decade').split(',').map((name) => SIZES[name]);
    for (const size of sizes) for (const which of ENGINES) await dataIn(which, size, server.base, temp);
  } finally {
    await server.close();
    await rm(temp, { recursive: true, force: true });
  }
}

function report() {
  console.log('\nfigure: WebKitGTK (real program) | Chromium | WebKitGTK / Chromium | target');
  for (const [label, { target, unit, WebKitGTK: webkit, Chromium: chrome }] of figures) {
    const value = (values) => (values.length ? median(values) : NaN);
    const text = (values) => (values.length ? `${value(values).toFixed(unit === 'ms' ? 0 : 1)} ${unit}${values.length > 1 ? ` [${values.map((v) => v.toFixed(0)).join(', ')}]` : ''}` : '—');
    const ratio = webkit.length && chrome.length ? (value(webkit) / value(chrome)).toFixed(2) : '—';
    const goal = target ? `${target} ${unit}: WebKitGTK ${(value(webkit) / target).toFixed(2)}, Chromium ${(value(chrome) / target).toFixed(2)}` : '—';
    console.log(`${label}: ${text(webkit)} | ${text(chrome)} | ${ratio} | ${goal}`);
  }
}

if (!process.env.QUORIN_BENCH_ONLY_DATA) {
  await packedSize();
  await paint();
}
if (!process.env.QUORIN_BENCH_ONLY_PAINT) await data();
report();
