// The two engines the web benchmark runs the desk in, behind one interface:
//   Chromium: Debian's Chromium through Playwright, the desk served by a static
//     loopback server, the shell stood in for by a script in the page;
//   WebKitGTK: the real program (the shell's own server, bridge and web view) under
//     an Xvfb display of its own, driven through WebKitWebDriver by
//     bench/web_shell_host.py.
// engine.run(fn, ...args) runs the async page function `fn` with JSON arguments and
// resolves its JSON result; engine.restart() loads the desk again in the same
// profile; engine.saveDialog(path) answers the save dialog (the stand-in answers at
// once); engine.memoryKiB() is the page's memory as each engine can tell it;
// engine.liveHeapKiB() (WebKitGTK started with `heapLog`, else null) is the script
// heap's size after its latest full collection and the largest one since the last
// call, which the resident figure cannot tell from garbage.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { webRequire } from '../tests/web/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const START_QUERY = 'ver=2.0.0.0&exe=quorin&token=ABCDEF0123456789ABCDEF0123456789&logodelay=500';

// An in-page stand-in for the shell: it answers "load" and "getreg" with the same
// scripts the shell runs, a task later, and takes saved files (whole or in pieces)
// without keeping them, so that only the page's own work is timed.
function inPageShell(settings) {
  const run = (script) => setTimeout(() => (0, eval)(script), 0);
  const esc = (text) => String(text).replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\r/g, '\\r').replace(/\n/g, '\\n').replace(/\t/g, '\\t');
  const stored = JSON.parse(localStorage.getItem('bench.settings') || 'null') || settings;
  const keep = () => localStorage.setItem('bench.settings', JSON.stringify(stored));
  window.benchSaved = { bytes: 0 };
  window.corvaneCallbackProcedurePointer = (text) => {
    const [command, a1 = '', a2 = ''] = JSON.parse(text);
    const name = a1.split(/[\\/]/).pop();
    if (command === 'load') {
      for (const [key, value] of Object.entries(stored)) run(`localStorage.setItem('${esc(key)}','${esc(value)}');`);
    } else if (command === 'getreg' && a1) {
      run(`(async function() { ProceduresetResultValue = '${esc(stored[a1] ?? '')}'; })();`);
    } else if (command === 'setreg' && a1 && a2) {
      stored[a1] = a2;
      keep();
    } else if (command === 'savefile') {
      window.benchSaved.bytes = Math.floor((a2.length * 3) / 4);
      run(`window.cvSaved && cvSaved(1,'${esc(name)}');`);
    } else if (command === 'savefilebegin') {
      window.benchSaved = { bytes: 0, name };
      run(`window.cvSaveBegun && cvSaveBegun(1,'${esc(name)}');`);
    } else if (command === 'savefilechunk') {
      window.benchSaved.bytes += Math.floor((a1.length * 3) / 4);
      run('window.cvSaveChunk && cvSaveChunk(1);');
    } else if (command === 'savefileend') {
      run(`window.cvSaveEnded && cvSaveEnded(${a1 === 'abort' ? 0 : 1},'${esc(window.benchSaved.name ?? '')}');`);
    }
    return Promise.resolve();
  };
}

const call = (fn, args) => `(${fn})(...${JSON.stringify(args)})`;

export async function chromiumEngine(base, profile, settings) {
  const { chromium } = webRequire('playwright-core');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  await page.addInitScript(inPageShell, settings);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const url = `${base}/index.html?${START_QUERY}`;
  await page.goto(url);
  return {
    name: 'Chromium',
    run: (fn, ...args) => page.evaluate(call(fn, args)),
    restart: () => page.goto(url),
    saveDialog: async () => {},
    liveHeapKiB: async () => null,
    // The script heap's live size: the garbage is collected first.
    memoryKiB: async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      return Math.round(metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1024);
    },
    close: () => context.close(),
  };
}

// One line of JSON from the host for each command sent.
function hostLines(child) {
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const early = [];
  lines.on('line', (line) => {
    const value = JSON.parse(line);
    if (waiting.length) waiting.shift()(value);
    else early.push(value);
  });
  return () => (early.length ? Promise.resolve(early.shift()) : new Promise((resolve) => waiting.push(resolve)));
}

export async function shellEngine(settings, { home = null, heapLog = false } = {}) {
  const args = [path.join(here, 'web_shell_host.py'), '--settings', JSON.stringify(settings)];
  if (home) args.push('--home', home);
  if (heapLog) args.push('--heap-log');
  const child = spawn('python3', args, { env: process.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const next = hostLines(child);
  const ended = new Promise((resolve) => child.once('exit', (code) => resolve({ error: `the shell host ended (${code})` })));
  const started = await Promise.race([next(), ended]);
  if (started.error) throw new Error(started.error);
  const session = `http://127.0.0.1:${started.port}/session/${started.session}`;
  const request = async (method, route, body) => {
    const answer = await fetch(`${session}${route}`, {
      method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = (await answer.json()).value;
    if (!answer.ok) throw new Error(`WebDriver ${route}: ${JSON.stringify(value)}`);
    return value;
  };
  const ask = async (command) => {
    child.stdin.write(`${JSON.stringify(command)}\n`);
    return next();
  };
  const url = await request('GET', '/url');
  return {
    name: 'WebKitGTK',
    home: started.home,
    run: async (fn, ...args) => {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => ${call(fn, args)}).then((value) => done({ value }), (error) => done({ error: String(error) + " " + (error && error.stack) }));`;
      const result = await request('POST', '/execute/async', { script, args: [] });
      if (result?.error) throw new Error(result.error);
      return result?.value;
    },
    restart: () => request('POST', '/url', { url }),
    saveDialog: (file) => ask({ cmd: 'answer_save_dialog', path: file }),
    memoryKiB: async () => (await ask({ cmd: 'rss' })).kib,
    liveHeapKiB: async () => {
      if (!heapLog) return null;
      const { last_full_kib: last, highest_full_kib: highest } = await ask({ cmd: 'jsheap' });
      return { last, highest };
    },
    close: async () => {
      child.stdin.end(`${JSON.stringify({ cmd: 'stop' })}\n`);
      await Promise.race([next(), ended]);
    },
  };
}
