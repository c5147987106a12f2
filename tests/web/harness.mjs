// Shared set-up of the browser tests: the shell's own HTTP server with the packed web
// files (QUORIN_WEB_SERVER) or else a static loopback server for the built files, Debian's
// Chromium driven by Playwright, and the shell's own bridge dispatcher
// (QUORIN_BRIDGE_HOST) answering the page's calls.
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

// The settings as the shell's store holds them: read from the latest answer of the
// shell; set() writes through to the store (a change made by someone else).
class StoredSettings {
  constructor(shell) {
    this.shell = shell;
    this.values = new Map();
  }

  get(name) {
    for (const [stored, value] of this.values) if (stored.toLowerCase() === String(name).toLowerCase()) return value;
    return undefined;
  }

  has(name) { return this.get(name) !== undefined; }

  set(name, value) {
    this.values.set(name, String(value));
    this.shell.request({ write: [String(name), String(value)] });
    return this;
  }

  delete(name) {
    for (const stored of this.values.keys()) if (stored.toLowerCase() === String(name).toLowerCase()) this.values.delete(stored);
    this.shell.request({ remove: String(name) });
  }

  entries() { return this.values.entries(); }

  [Symbol.iterator]() { return this.values.entries(); }
}

// The shell's side of the bridge: every call goes to the shell's own dispatcher
// (quorin_bridge_host: the real command table, settings store and HTTPS relay on the
// fake window layer) and the scripts it answers with run in the page. The relay
// reaches a local HTTPS gateway whose certificate the tests' authority signs; its
// answers come from `httpHandler` ({status, body}; status 0 cuts the connection, so
// no answer arrives). Save dialogs answer with a file in a temporary folder, or
// cancel when `cancelSave` is set.
export class BridgeShell {
  constructor(options = {}) {
    this.initialSettings = {
      SystemNumber: '0', thermalWidth: '70', thermalPaddingTop: '3', thermalPaddingRight: '2', DarkMode: '0',
      ...(options.settings ?? {}),
    };
    this.settings = new StoredSettings(this);
    this.calls = [];
    this.saved = [];
    this.piecewise = ''; // the file being saved in pieces
    this.httpRequests = [];
    this.boxes = [];
    this.started = [];
    this.ended = false;
    this.httpHandler = options.httpHandler ?? (() => ({ status: 0, body: '' }));
    this.saveDir = options.saveDir;
    this.cancelSave = false;
    this.token = options.token ?? 'ABCDEF0123456789ABCDEF0123456789';
    this.origin = options.origin;
    this.temp = options.temp;
    this.pending = [];
  }

  // Starts the shell's side with its own settings folder and binds the function.
  async attach(page) {
    this.page = page;
    const program = process.env.QUORIN_BRIDGE_HOST;
    if (!program) throw new Error('QUORIN_BRIDGE_HOST names the bridge host program (set by ctest)');
    const home = path.join(this.temp, 'shell-home');
    await mkdir(home, { recursive: true });
    const gatewayPort = await this.startGateway();
    this.child = spawn(program, [`${this.origin}/index.html`, this.token], {
      env: {
        ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
        QUORIN_TEST_GATEWAY_PORT: String(gatewayPort),
      },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    // "close": the program ended and its last answer has been read.
    this.exited = new Promise((resolve) => this.child.once('close', resolve));
    this.child.once('close', () => { for (const waiter of this.pending.splice(0)) waiter.reject(new Error('the bridge host ended')); });
    this.child.stdin.on('error', () => {});
    const lines = readline.createInterface({ input: this.child.stdout });
    this.pending.push({ resolve: () => {}, reject: () => {} }); // the first line answers nothing
    lines.on('line', (line) => this.pending.shift()?.resolve(JSON.parse(line)));
    for (const [name, value] of Object.entries(this.initialSettings)) this.settings.set(name, value);
    await this.request({});
    await page.exposeBinding('corvaneCallbackProcedurePointer', (source, ...args) => this.dispatch(JSON.stringify(args), source.frame.url()));
  }

  // The gateway the relay reaches: the tests' one TLS gateway (QUORIN_TLS_GATEWAY),
  // which hands every request to answerGateway; resolves its port.
  async startGateway() {
    const program = process.env.QUORIN_TLS_GATEWAY || path.join(repoRoot, 'build', 'tests', 'quorin_tls_gateway');
    this.gateway = spawn(program, ['--ask'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.gateway.stdin.on('error', () => {});
    this.gatewayEnded = new Promise((resolve) => this.gateway.once('close', resolve));
    const lines = readline.createInterface({ input: this.gateway.stdout });
    return new Promise((resolve, reject) => {
      this.gateway.once('error', reject);
      this.gateway.once('close', () => reject(new Error('the test gateway ended')));
      lines.on('line', (line) => {
        if (line.startsWith('port ')) resolve(Number(line.slice(5)));
        else if (line.startsWith('ask ')) this.answerGateway(line.slice(4));
      });
    });
  }

  // "<n> <request JSON>": the handler's {status, body}; status 0 cuts the connection.
  async answerGateway(asked) {
    const space = asked.indexOf(' ');
    const number = asked.slice(0, space);
    const incoming = JSON.parse(asked.slice(space + 1));
    const host = Object.entries(incoming.headers).find(([name]) => name.toLowerCase() === 'host')?.[1] ?? '';
    const request = { url: `https://${host}${incoming.path}`, method: incoming.method, headers: incoming.headers, body: incoming.body };
    this.httpRequests.push(request);
    let answer = null;
    try {
      answer = await this.httpHandler(request);
    } catch { /* no answer: the connection is cut */ }
    const status = answer?.status ? answer.status : 0;
    this.gateway.stdin.write(`answer ${number} ${status} ${JSON.stringify(String(answer?.body ?? ''))}\n`);
  }

  // Sends one request to the shell's side; its answers come in order.
  request(body) {
    if (this.ended || !this.child) return Promise.resolve(null);
    const answered = new Promise((resolve, reject) => this.pending.push({ resolve, reject }));
    this.child.stdin.write(`${JSON.stringify(body)}\n`);
    return answered.then((answer) => this.take(answer), () => null);
  }

  take(answer) {
    this.settings.values = new Map(Object.entries(answer.settings));
    this.boxes.push(...answer.boxes);
    this.started.push(...answer.started);
    if (answer.ended) this.ended = true;
    for (const script of answer.scripts) this.run(script);
    return answer;
  }

  run(script) {
    // The shell hands the script over and does not wait for it.
    this.page.evaluate(script).catch(() => {});
  }

  async dispatch(parametersJson, frameUrl) {
    let words = [];
    try {
      words = JSON.parse(JSON.parse(parametersJson)[0]);
    } catch { /* not a call the shell takes apart */ }
    const [command = '', a1 = '', a2 = ''] = Array.isArray(words) ? words.map((w) => (typeof w === 'string' ? w : '')) : [];
    this.calls.push([command, a1, a2]);
    let save = '';
    // A save dialog opens for a whole file ("savefile") and for one saved in pieces
    // ("savefilebegin", kept by "savefileend").
    if ((command === 'savefile' || command === 'savefilebegin') && !this.cancelSave) {
      await mkdir(this.saveDir, { recursive: true });
      save = path.join(this.saveDir, path.basename(a1));
    }
    let origin = '';
    try { origin = new URL(frameUrl).origin; } catch { /* an address without an origin */ }
    const answer = await this.request({ call: parametersJson, origin, save });
    if (save && answer?.scripts.some((script) => script.includes('cvSaved(1,'))) this.saved.push(save);
    if (save && answer?.scripts.some((script) => script.includes('cvSaveBegun(1,'))) this.piecewise = save;
    if (command === 'savefileend' && answer?.scripts.some((script) => script.includes('cvSaveEnded(1,'))) this.saved.push(this.piecewise);
  }

  commands(name) {
    return this.calls.filter(([command]) => command === name);
  }

  async close() {
    if (this.gateway) {
      this.gateway.stdin.end();
      await this.gatewayEnded;
    }
    if (!this.child) return;
    this.child.stdin.end();
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    await this.exited;
  }
}

// One browser with a fresh profile, one page, the shell's side of the bridge; close() removes all.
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
  const shell = new BridgeShell({ saveDir: path.join(temp, 'saved'), origin: server.base, temp, ...shellOptions });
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
      await shell.close();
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
