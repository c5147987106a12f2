// The host side of the stand-in web view's real engine: a Chromium on the build host,
// driven through Playwright, that the stand-in inside the Windows program (under
// Wine, which shares the host's loopback) reaches over a TCP socket on 127.0.0.1.
//
//   node driver.mjs --port-file <file> [--chromium <path>]
//
// The driver listens on a free port and writes it into the port file. Every
// connection speaks lines of JSON; its first line names its role:
//   {"role": "engine"}   one web view: the stand-in's requests ({"id", "op", ...},
//                        answered {"reply": id, ...} or {"reply": id, "error"}) and
//                        the engine's events ({"event", ...}); an event that waits
//                        for the program carries "ask", which the stand-in answers
//                        with {"op": "answer", "ask", ...}.
//   {"role": "control"}  the test: it reads and drives the newest web view's page
//                        (evaluate, click, url, events, crash, ...).
//   {"role": "query"}    one question without a web view ("version").
// Closing an engine's connection closes its browser.
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..', '..', '..');
const { chromium } = createRequire(path.join(repoRoot, 'web', 'package.json'))('playwright-core');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const portFile = option('--port-file', '');
const chromiumPath = option('--chromium', process.env.QUORIN_CHROMIUM || '/usr/bin/chromium');
const engines = [];
const browserVersion = new Promise((resolve) => {
  execFile(chromiumPath, ['--version'], (error, stdout) => {
    const found = !error && /(\d+\.\d+\.\d+\.\d+)/.exec(stdout);
    resolve(found ? found[1] : '');
  });
});

// The page side of window.chrome.webview: postMessage reaches the engine through a
// binding that only this script keeps; the driver delivers the program's messages
// through a function whose name only the driver knows.
function webviewModel(binding, deliver) {
  return `(() => {
  const send = window[${JSON.stringify(binding)}];
  if (typeof send !== 'function') return;
  try { delete window[${JSON.stringify(binding)}]; } catch (e) {}
  const target = new EventTarget();
  const webview = {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('postMessage: the message cannot be sent as JSON');
      send(json);
    },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  Object.defineProperty(window, ${JSON.stringify(deliver)}, {
    value: (json) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
})();`;
}

// Chromium's network error texts, as the runtime's web error statuses.
function webErrorStatus(errorText) {
  const table = [
    [/ABORTED|CANCELED/, 'operationCanceled'], [/NAME_NOT_RESOLVED/, 'hostNameNotResolved'],
    [/CONNECTION_REFUSED|ADDRESS_UNREACHABLE/, 'cannotConnect'], [/CONNECTION_RESET|CONNECTION_CLOSED/, 'connectionReset'],
    [/CONNECTION_ABORTED|EMPTY_RESPONSE/, 'connectionAborted'], [/TIMED_OUT/, 'timeout'], [/CERT/, 'certificateInvalid'],
    [/INTERNET_DISCONNECTED/, 'disconnected'],
  ];
  for (const [pattern, status] of table) if (pattern.test(errorText || '')) return status;
  return 'unknown';
}

// A Windows path from the program (Wine's Z: drive is the host's root) as a host path.
function hostPath(windowsPath) {
  const match = /^[zZ]:[\\/](.*)$/.exec(windowsPath || '');
  return match ? '/' + match[1].replace(/\\/g, '/') : '';
}

class Engine {
  constructor(socket) {
    this.socket = socket;
    this.asks = new Map();
    this.nextAsk = 1;
    this.nextNavigation = 1;
    this.events = [];  // every event sent to the program, for the tests
    this.closing = false;
    this.contexts = new Map();  // execution context id -> frame id (main worlds only)
    this.frameUrls = new Map();
    this.mainFrameId = '';
    this.navigation = 0;  // the main frame's navigation under way
    this.completed = new Set();
    this.requestedReasons = new Map();  // address -> why the page asked to go there
    this.windowGestures = new Map();  // address -> whether a user gesture opened it
    this.settings = {};
    this.refusedWindows = 0;
    this.scripts = new Map();  // the program's document scripts: id -> {source, identifier}
    this.removedScripts = 0;
  }

  send(message) {
    if (!this.socket.destroyed) this.socket.write(JSON.stringify(message) + '\n');
  }

  report(event, fields = {}) {
    const message = { event, ...fields };
    this.events.push(message);
    this.send(message);
  }

  // An event the program answers; resolves with the answer.
  ask(event, fields) {
    const ask = this.nextAsk++;
    return new Promise((resolve) => {
      this.asks.set(ask, resolve);
      this.report(event, { ...fields, ask });
    });
  }

  async handle(message) {
    const replies = {
      start: () => this.start(message),
      navigate: async () => {
        if (this.crashed) await this.loadAgain(message.uri);
        else this.goto(message.uri);
        return {};
      },
      reload: async () => {
        if (this.crashed) await this.loadAgain();
        else this.page.reload().catch(() => {});
        return {};
      },
      addScript: () => this.addScript(message.script),
      removeScript: () => this.removeScript(message.scriptId),
      execute: () => this.execute(message.script),
      post: () => this.post(message.json),
      settings: () => this.applySettings(message.settings),
      bounds: () => this.bounds(message),
      focus: () => this.page.bringToFront().then(() => ({})),
      close: () => this.close().then(() => ({})),
    };
    if (message.op === 'answer') {
      const resolve = this.asks.get(message.ask);
      this.asks.delete(message.ask);
      if (resolve) resolve(message);
      return;
    }
    const reply = replies[message.op];
    try {
      const fields = reply ? await reply() : {};
      if (message.id !== undefined) this.send({ reply: message.id, ...fields });
    } catch (error) {
      if (message.id !== undefined) this.send({ reply: message.id, error: String(error && error.message || error) });
    }
  }

  async start(message) {
    this.profile = message.profile || await mkdtemp(path.join(os.tmpdir(), 'quorin-engine-'));
    this.ownProfile = !message.profile;
    await mkdir(this.profile, { recursive: true });
    console.log(`engine: a browser for ${message.profile ? this.profile : 'a temporary profile'}`);
    this.downloads = await mkdtemp(path.join(os.tmpdir(), 'quorin-downloads-'));
    this.context = await chromium.launchPersistentContext(this.profile, {
      executablePath: chromiumPath,
      headless: true,
      acceptDownloads: true,
      viewport: { width: Math.max(1, message.width || 800), height: Math.max(1, message.height || 600) },
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--no-first-run'],
    });
    this.context.on('page', (page) => {
      if (page === this.page || this.replacingPage) return;
      page.on('download', (d) => this.onDownload(d).catch((error) => this.lost(error)));
      this.closeRefusedWindows();
    });
    this.context.on('close', () => {
      if (!this.closing) this.report('processFailed', { kind: 'browserProcessExited', reason: 'unexpected', exitCode: 1 });
    });
    await this.context.route('**/*', (route) => this.onRoute(route).catch((error) => this.lost(error)));
    await this.attachPage(this.context.pages()[0] ?? await this.context.newPage());
    return { version: await browserVersion };
  }

  // The view's page: its window.chrome.webview, the document scripts, the events.
  async attachPage(page) {
    this.page = page;
    this.crashed = false;
    this.contexts.clear();
    this.cdp = await this.context.newCDPSession(page);
    const cdp = this.cdp;
    const binding = '__engine' + randomBytes(8).toString('hex');
    this.deliver = '__engine' + randomBytes(8).toString('hex');
    cdp.on('Runtime.executionContextCreated', ({ context }) => {
      if (context.auxData && context.auxData.isDefault) this.contexts.set(context.id, context.auxData.frameId);
    });
    cdp.on('Runtime.executionContextDestroyed', ({ executionContextId }) => this.contexts.delete(executionContextId));
    cdp.on('Runtime.executionContextsCleared', () => this.contexts.clear());
    cdp.on('Runtime.bindingCalled', (call) => { if (call.name === binding) this.onWebMessage(call); });
    cdp.on('Page.frameNavigated', ({ frame }) => this.onFrameNavigated(frame));
    cdp.on('Page.navigatedWithinDocument', ({ frameId, url }) => {
      this.frameUrls.set(frameId, url);
      if (frameId === this.mainFrameId) this.report('sourceChanged', { uri: url });
    });
    cdp.on('Page.loadEventFired', () => this.complete(this.navigation, true, 'unknown'));
    cdp.on('Page.frameRequestedNavigation', ({ url, reason }) => this.requestedReasons.set(url, reason));
    cdp.on('Page.windowOpen', ({ url, userGesture }) => this.windowGestures.set(url, userGesture));
    await cdp.send('Runtime.enable');
    await cdp.send('Page.enable');
    await cdp.send('Runtime.addBinding', { name: binding });
    await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: webviewModel(binding, this.deliver) });
    for (const script of this.scripts.values()) {
      script.identifier = (await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: script.source })).identifier;
    }
    this.mainFrameId = (await cdp.send('Page.getFrameTree')).frameTree.frame.id;
    page.on('requestfailed', (request) => this.onRequestFailed(request));
    page.on('download', (download) => this.onDownload(download).catch((error) => this.lost(error)));
    page.on('dialog', (dialog) => this.onDialog(dialog).catch((error) => this.lost(error)));
    page.on('crash', () => {
      this.crashed = true;
      this.report('processFailed', { kind: 'renderProcessExited', reason: 'crashed', exitCode: 1 });
    });
  }

  // After its page's process ended, the view loads again in a new page (a new page
  // process) of the same browser, with the same scripts; the address it had, when
  // `uri` is not given.
  async loadAgain(uri) {
    const crashed = this.page;
    const address = uri ?? (this.frameUrls.get(this.mainFrameId) || crashed.url());
    this.replacingPage = true;
    try {
      await this.attachPage(await this.context.newPage());
    } finally {
      this.replacingPage = false;
    }
    await crashed.close().catch(() => {});
    this.goto(address);
  }

  async addScript(source) {
    const id = String(this.scripts.size + this.removedScripts + 1);
    const { identifier } = await this.cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
    this.scripts.set(id, { source, identifier });
    return { scriptId: id };
  }

  async removeScript(id) {
    const script = this.scripts.get(id);
    if (!script) return {};
    this.scripts.delete(id);
    this.removedScripts++;
    await this.cdp.send('Page.removeScriptToEvaluateOnNewDocument', { identifier: script.identifier });
    return {};
  }

  // The windows the program took over (Handled) never open.
  closeRefusedWindows() {
    for (const page of this.context.pages()) {
      if (page === this.page || this.refusedWindows <= 0 || page.isClosed()) continue;
      this.refusedWindows--;
      page.close().catch(() => {});
    }
  }

  // What an event handler could not finish: nothing, once the browser or the
  // program is gone; otherwise a line in the driver's log.
  lost(error) {
    if (!this.closing) console.log(`engine: ${error && error.message || error}`);
  }

  goto(uri) {
    this.apiNavigation = uri;
    this.page.goto(uri, { waitUntil: 'commit' }).catch(() => {});
  }

  mainContext() {
    for (const [id, frame] of this.contexts) if (frame === this.mainFrameId) return id;
    return undefined;
  }

  // The script's last value as JSON text ("null" for what JSON cannot hold), like
  // the runtime's ExecuteScript; a script that throws gives "null" too.
  async execute(script) {
    if (this.crashed) throw new Error('the page process ended');
    const contextId = this.mainContext();
    const evaluated = await this.cdp.send('Runtime.evaluate', { expression: script, ...(contextId ? { contextId } : {}) });
    const result = evaluated.result;
    if (evaluated.exceptionDetails || result.type === 'undefined') return { json: 'null' };
    if (result.objectId) {
      const text = await this.cdp.send('Runtime.callFunctionOn', {
        objectId: result.objectId, returnByValue: true,
        functionDeclaration: 'function () { try { const j = JSON.stringify(this); return j === undefined ? "null" : j; }'
          + ' catch (e) { return "null"; } }',
      });
      this.cdp.send('Runtime.releaseObject', { objectId: result.objectId }).catch(() => {});
      return { json: text.result.value ?? 'null' };
    }
    if (result.unserializableValue !== undefined) return { json: 'null' };  // NaN, Infinity, -0, bigints
    return { json: JSON.stringify(result.value) ?? 'null' };
  }

  async post(json) {
    if (this.crashed) throw new Error('the page process ended');
    if (this.settings.webMessageEnabled === false) return {};
    const contextId = this.mainContext();
    await this.cdp.send('Runtime.evaluate', {
      expression: `window[${JSON.stringify(this.deliver)}] && window[${JSON.stringify(this.deliver)}](${JSON.stringify(json)})`,
      ...(contextId ? { contextId } : {}),
    });
    return {};
  }

  async applySettings(settings) {
    this.settings = settings || {};
    await this.cdp.send('Emulation.setScriptExecutionDisabled', { value: this.settings.scriptEnabled === false });
    return {};
  }

  async bounds({ left, top, right, bottom }) {
    const width = Math.round(right - left), height = Math.round(bottom - top);
    if (width > 0 && height > 0) await this.page.setViewportSize({ width, height });
    return {};
  }

  // Messages of the top document only; a frame's own go nowhere (the program
  // listens to the view, not to frames).
  onWebMessage({ payload, executionContextId }) {
    if (this.settings.webMessageEnabled === false) return;
    if (this.contexts.get(executionContextId) !== this.mainFrameId) return;
    let value;
    try { value = JSON.parse(payload); } catch { return; }
    const fields = { source: this.frameUrls.get(this.mainFrameId) || this.page.url(), json: payload };
    if (typeof value === 'string') fields.text = value;
    this.report('webMessage', fields);
  }

  onFrameNavigated(frame) {
    this.frameUrls.set(frame.id, frame.url);
    if (frame.parentId || frame.url.startsWith('chrome-error:')) return;
    this.mainFrameId = frame.id;
    this.report('sourceChanged', { uri: frame.url });
    this.report('contentLoading', { navigationId: this.navigation });
  }

  complete(navigationId, success, status) {
    if (!navigationId || this.completed.has(navigationId)) return;
    this.completed.add(navigationId);
    this.report('navigationCompleted', { navigationId, success, status });
  }

  onRequestFailed(request) {
    if (!request.isNavigationRequest() || request.frame() !== this.page.mainFrame()) return;
    this.complete(this.navigation, false, webErrorStatus(request.failure()?.errorText));
  }

  userInitiated(uri) {
    if (this.apiNavigation === uri) {
      this.apiNavigation = undefined;
      return true;
    }
    const reason = this.requestedReasons.get(uri);
    this.requestedReasons.delete(uri);
    return reason === 'anchorClick' || (reason || '').startsWith('formSubmission');
  }

  // Every document request asks the program first: the top document and frames
  // through NavigationStarting, a new window's first document through
  // NewWindowRequested.
  async onRoute(route) {
    const request = route.request();
    if (!request.isNavigationRequest()) return route.fallback();
    const uri = request.url();
    // A new window's first document is asked for before its frame exists.
    let frame = null;
    try { frame = request.frame(); } catch { /* a new window */ }
    if (frame && frame.page() !== this.page) return route.fallback();  // a window the program let open
    if (!frame) {
      const gesture = this.windowGestures.get(uri);
      this.windowGestures.delete(uri);
      const answer = await this.ask('newWindowRequested', { uri, userInitiated: gesture !== false });
      if (!answer.handled) return route.fallback();
      await route.abort('aborted').catch(() => {});
      this.refusedWindows++;
      this.closeRefusedWindows();
      return undefined;
    }
    const main = frame === this.page.mainFrame();
    const navigationId = this.nextNavigation++;
    const answer = await this.ask('navigationStarting', {
      navigationId, uri, userInitiated: main ? this.userInitiated(uri) : false,
      isRedirect: request.redirectedFrom() !== null, frame: !main,
    });
    if (!answer.allowed) {
      await route.abort('aborted').catch(() => {});
      if (main) this.complete(navigationId, false, 'operationCanceled');
      return undefined;
    }
    if (main) this.navigation = navigationId;
    return route.fallback();
  }

  async onDownload(download) {
    const name = download.suggestedFilename() || 'download';
    const proposed = 'Z:' + path.join(this.downloads, name).replace(/\//g, '\\');
    const answer = await this.ask('downloadStarting', { uri: download.url(), mimeType: '', resultFilePath: proposed });
    if (answer.cancel) {
      await download.cancel().catch(() => {});
      this.report('downloadEnded', { uri: download.url(), state: 'cancelled' });
      return;
    }
    const target = hostPath(answer.resultFilePath) || path.join(this.downloads, name);
    const saved = await download.saveAs(target).then(() => true, () => false);
    this.report('downloadEnded', { uri: download.url(), state: saved ? 'completed' : 'failed', path: target });
  }

  async onDialog(dialog) {
    const kinds = { alert: 'alert', confirm: 'confirm', prompt: 'prompt', beforeunload: 'beforeunload' };
    const answer = await this.ask('scriptDialog', {
      uri: this.page.url(), kind: kinds[dialog.type()] || 'alert', message: dialog.message(),
      defaultText: dialog.defaultValue(),
    });
    if (answer.accepted) await dialog.accept(answer.resultText ?? '').catch(() => {});
    else await dialog.dismiss().catch(() => {});
  }

  async close() {
    if (this.closing) return;
    this.closing = true;
    for (const resolve of this.asks.values()) resolve({});
    this.asks.clear();
    if (this.context) await this.context.close().catch(() => {});
    if (this.downloads) await rm(this.downloads, { recursive: true, force: true });
    if (this.ownProfile && this.profile) await rm(this.profile, { recursive: true, force: true });
    const at = engines.indexOf(this);
    if (at >= 0) engines.splice(at, 1);
  }
}

// The newest web view with a page, for the test's control connection.
function currentEngine() {
  for (let at = engines.length - 1; at >= 0; at--) {
    const engine = engines[at];
    if (engine.page && !engine.page.isClosed() && !engine.closing) return engine;
  }
  throw new Error('no web view is running');
}

// In the page's top document, like a WebDriver script: `script` is a function body
// that sees its arguments as `arguments`; the asynchronous form gets a callback last.
async function evaluateInPage(script, args, asynchronous) {
  const engine = currentEngine();
  if (engine.crashed) throw new Error('the page process ended');
  const body = `(function () { ${script}\n})`;
  const expression = asynchronous
    ? `new Promise((resolve) => { ${body}.apply(null, [...${JSON.stringify(args)}, resolve]); })`
    : `${body}.apply(null, ${JSON.stringify(args)})`;
  const contextId = engine.mainContext();
  const evaluated = await engine.cdp.send('Runtime.evaluate', {
    expression, returnByValue: true, awaitPromise: true, ...(contextId ? { contextId } : {}),
  });
  if (evaluated.exceptionDetails) {
    const details = evaluated.exceptionDetails;
    throw new Error(details.exception?.description || details.text);
  }
  return evaluated.result.value ?? null;
}

const controls = {
  url: async () => currentEngine().page.url(),
  evaluate: async (message) => evaluateInPage(message.script, message.args || [], false),
  evaluateAsync: async (message) => evaluateInPage(message.script, message.args || [], true),
  click: async (message) => { await currentEngine().page.click(message.selector, { timeout: 5000 }); return true; },
  setInputFiles: async (message) => { await currentEngine().page.setInputFiles(message.selector, message.files); return true; },
  events: async () => currentEngine().events,
  engines: async () => engines.filter((engine) => !engine.closing).length,
  crashRenderer: async () => { currentEngine().cdp.send('Page.crash').catch(() => {}); return true; },
  endBrowser: async () => { await currentEngine().context.close(); return true; },
};

function serve(socket) {
  socket.setNoDelay(true);
  let session = null;
  const lines = readline.createInterface({ input: socket, crlfDelay: Infinity });
  const answer = (id, fields) => { if (!socket.destroyed) socket.write(JSON.stringify({ reply: id, ...fields }) + '\n'); };
  lines.on('line', async (line) => {
    let message;
    try { message = JSON.parse(line); } catch { socket.destroy(); return; }
    if (!session) {
      session = message.role || 'none';
      if (session === 'engine') {
        session = new Engine(socket);
        engines.push(session);
      }
      return;
    }
    if (session instanceof Engine) {
      session.handle(message);
    } else if (session === 'control' && controls[message.op]) {
      try {
        answer(message.id, { value: await controls[message.op](message) });
      } catch (error) {
        answer(message.id, { error: String(error && error.message || error) });
      }
    } else if (session === 'query' && message.op === 'version') {
      answer(message.id, { version: await browserVersion });
    } else {
      answer(message.id, { error: `unknown request ${message.op}` });
    }
  });
  // A program that is killed resets its connection: that is its end, as a close is.
  socket.on('error', () => {});
  lines.on('error', () => {});
  socket.on('close', () => { if (session instanceof Engine) session.close(); });
}

const server = net.createServer(serve);
server.listen(0, '127.0.0.1', async () => {
  const { port } = server.address();
  if (portFile) await writeFile(portFile, `${port}\n`);
  else process.stdout.write(`${port}\n`);
});
const stop = async () => {
  server.close();
  await Promise.all(engines.map((engine) => engine.close()));
  process.exit(0);
};
process.on('SIGTERM', stop);
// A browser that goes away in the middle of a step fails that step only.
process.on('unhandledRejection', (error) => console.log(`driver: ${error && error.stack || error}`));
process.on('uncaughtException', (error) => console.log(`driver: ${error && error.stack || error}`));
process.on('SIGINT', stop);
