// Shared set-up of the browser tests: the shell's own HTTP server with the packed web
// files (QUORIN_WEB_SERVER) or else a static loopback server for the built files, Debian's
// Chromium driven by Playwright, and a stand-in for the shell's side of the bridge
// that answers with the same scripts the shell runs.
import http from 'node:http';
import { spawn } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import readline from 'node:readline';
import { mkdtemp, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const webRequire = createRequire(path.join(repoRoot, 'web', 'package.json'));
const { chromium } = webRequire('playwright-core');

export const webRoot = process.env.QUORIN_WEB_ROOT || path.join(repoRoot, 'build', 'web-root');
const chromiumPath = process.env.QUORIN_CHROMIUM || '/usr/bin/chromium';

const MIME = {
  html: 'text/html', css: 'text/css', js: 'application/javascript', png: 'image/png',
  ttf: 'application/x-font-ttf', ini: 'application/octet-stream',
};

// Serves webRoot on 127.0.0.1 at a free port; GET only, no path outside the root.
export async function startStaticServer(root = webRoot) {
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const name = path.normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, '');
    const file = path.join(root, name);
    if (request.method !== 'GET' || !file.startsWith(root + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': MIME[path.extname(file).slice(1)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// Starts the shell's own HTTP server (QUORIN_WEB_SERVER names the program) with a
// fresh token, settings folder and port; resolves {base, token, close}.
export async function startShellServer(program, temp) {
  const token = randomBytes(16).toString('hex').toUpperCase();
  const child = spawn(program, [token, String(randomInt(20000, 60000))], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(temp, 'config') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const firstLine = await Promise.race([
    new Promise((resolve) => readline.createInterface({ input: child.stdout }).once('line', resolve)),
    exited.then((code) => { throw new Error(`the server program ended (${code})`); }),
  ]);
  const close = async () => {
    if (child.exitCode === null) child.kill('SIGKILL');
    await exited;
  };
  return { base: new URL(firstLine).origin, token, close };
}

// The shell's escaping for text between single quotes in a script.
export function escapeScriptText(text) {
  return String(text).replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\r/g, '\\r').replace(/\n/g, '\\n').replace(/\t/g, '\\t');
}

// The stand-in shell: stored settings, "http" answered by a handler, "savefile" written
// to a real file in a temporary folder, everything else recorded.
export class FakeShell {
  constructor(options = {}) {
    this.settings = new Map(Object.entries({
      SystemNumber: '0', thermalWidth: '70', thermalPaddingTop: '3', thermalPaddingRight: '2', DarkMode: '0',
      ...(options.settings ?? {}),
    }));
    this.calls = [];
    this.saved = [];
    this.httpRequests = [];
    this.httpHandler = options.httpHandler ?? (() => ({ status: 0, body: '' }));
    this.saveDir = options.saveDir;
    this.cancelSave = false;
    this.token = options.token ?? 'ABCDEF0123456789ABCDEF0123456789';
  }

  async attach(page) {
    this.page = page;
    await page.exposeFunction('corvaneCallbackProcedurePointer', (text) => this.dispatch(text));
  }

  run(script) {
    // The shell hands the script over and does not wait for it.
    this.page.evaluate(script).catch(() => {});
  }

  async dispatch(parametersJson) {
    let command = '';
    let a1 = '';
    let a2 = '';
    try {
      const message = JSON.parse(parametersJson);
      [command = '', a1 = '', a2 = ''] = message;
    } catch { /* unknown row */ }
    this.calls.push([command, a1, a2]);
    switch (command) {
      case 'load':
        for (const [name, value] of this.settings) this.run(`localStorage.setItem('${escapeScriptText(name)}','${escapeScriptText(value)}');`);
        break;
      case 'getreg':
        if (a1) this.run(`(async function() { ProceduresetResultValue = '${escapeScriptText(this.settings.get(a1) ?? '')}'; })();`);
        break;
      case 'setreg':
        if (a1 && a2) this.settings.set(a1, a2);
        break;
      case 'http': {
        let request = {};
        try { request = JSON.parse(a2); } catch { /* answered with 0 */ }
        this.httpRequests.push(request);
        const answer = await this.httpHandler(request);
        this.run(`window.cvHttp && cvHttp('${escapeScriptText(a1)}',${answer.status},'${escapeScriptText(answer.body ?? '')}');`);
        break;
      }
      case 'savefile': {
        const kind = a1.split('.').pop().toLowerCase();
        if (this.cancelSave || !['json', 'xlsx', 'zip', 'csv'].includes(kind)) {
          this.run("window.cvSaved && cvSaved(0,'');");
          break;
        }
        await mkdir(this.saveDir, { recursive: true });
        const file = path.join(this.saveDir, path.basename(a1));
        await writeFile(file, Buffer.from(a2, 'base64'));
        this.saved.push(file);
        this.run(`window.cvSaved && cvSaved(1,'${escapeScriptText(path.basename(file))}');`);
        break;
      }
      case 'secrettoken':
        if (a1 === this.token) this.run(`CorvaneSuccess_secrettoken('${a1}');`);
        break;
      case 'showswitches':
        this.run("const corvaneResultsView=document.getElementById('corvaneResultsView');corvaneResultsView.innerHTML=`Switches: , setting, developer, `;");
        break;
      default:
        break;
    }
  }

  commands(name) {
    return this.calls.filter(([command]) => command === name);
  }
}

// One browser with a fresh profile, one page, a stand-in shell; close() removes all.
export async function openDesk(t, { query = '', shellOptions = {}, page: pageName = 'index.html', viewport = { width: 1280, height: 800 }, useBridge = true } = {}) {
  const temp = await mkdtemp(path.join(os.tmpdir(), 'quorin-web-'));
  const program = process.env.QUORIN_WEB_SERVER;
  const server = program ? await startShellServer(program, temp) : await startStaticServer();
  if (server.token) shellOptions = { token: server.token, ...shellOptions };
  const context = await chromium.launchPersistentContext(path.join(temp, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    viewport,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  const shell = new FakeShell({ saveDir: path.join(temp, 'saved'), ...shellOptions });
  if (useBridge) await shell.attach(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const separator = query.startsWith('&') || !query ? '' : '&';
  const address = `${server.base}/${pageName}?ver=2.0.0.0&exe=quorin&token=${shell.token}${separator}${query}`;
  const desk = {
    page, shell, temp, errors, address, context,
    async open(extra = '') {
      await page.goto(address + extra);
      await page.waitForSelector('body[data-ready="1"]', { timeout: 30000 });
    },
    async close() {
      await context.close().catch(() => {});
      await server.close();
      await rm(temp, { recursive: true, force: true });
    },
  };
  t.after(() => desk.close());
  return desk;
}

export async function gotoScreen(page, name) {
  const before = await renderCount(page);
  await page.click(`.nav-item[data-screen="${name}"]`);
  await waitForRender(page, before, name);
}

// The number of screen renders finished so far.
export function renderCount(page) {
  return page.evaluate(() => Number(document.body.dataset.renders ?? 0));
}

// Waits until a render after the `before`th has finished (of screen `name`, when given).
export async function waitForRender(page, before, name) {
  await page.waitForFunction(([count, screen]) => {
    const view = document.getElementById('view');
    return Number(document.body.dataset.renders ?? 0) > count && (!screen || view?.dataset.screen === screen);
  }, [before, name ?? null]);
}

// Waits for a condition on the test's side (the stand-in shell's records); the
// generous limit only catches a hang.
export async function waitFor(check, limitMs = 20000) {
  const until = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > until) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
