// The page side of the shell bridge.
//
// The shell binds one global function, corvaneCallbackProcedurePointer; its first
// argument is the JSON text of [command, argument1, argument2]. The call itself
// returns nothing useful: answers come back later as small scripts that the shell
// runs in this page (cvHttp, cvSaved, ProceduresetResultValue, CorvaneSuccess_*,
// localStorage.setItem, #corvaneResultsView). This module turns them into promises.

const HTTP_GUARD_MS = 120000; // the shell always answers; this only catches a vanished shell
const GETREG_GUARD_MS = 10000;
const TOKEN_GUARD_MS = 5000;

const httpWaiting = new Map();
let httpCounter = 0;
const saveQueue = [];
const getregQueue = [];
let getregBusy = false;
const tokenWaiting = [];

function bridgeFunction() {
  const fn = window.corvaneCallbackProcedurePointer;
  return typeof fn === 'function' ? fn : null;
}

function available() {
  return bridgeFunction() !== null;
}

// Sends one command; false when there is no shell to send it to.
function send(command, argument1 = '', argument2 = '') {
  const fn = bridgeFunction();
  if (!fn) return false;
  try {
    const result = fn(JSON.stringify([String(command), String(argument1), String(argument2)]));
    if (result && typeof result.catch === 'function') result.catch(() => {});
    return true;
  } catch (error) {
    console.warn('bridge call failed', command, error);
    return false;
  }
}

// ---- "http": answered through cvHttp(id, status, body) ----
function http(request) {
  return new Promise((resolve) => {
    httpCounter += 1;
    const id = `h${Date.now().toString(36)}-${httpCounter}`;
    const timer = setTimeout(() => finishHttp(id, 0, ''), HTTP_GUARD_MS);
    httpWaiting.set(id, { resolve, timer });
    if (!send('http', id, JSON.stringify(request))) finishHttp(id, 0, '');
  });
}

function finishHttp(id, status, body) {
  const entry = httpWaiting.get(String(id));
  if (!entry) return;
  httpWaiting.delete(String(id));
  clearTimeout(entry.timer);
  entry.resolve({ status: Number(status) || 0, body: body == null ? '' : String(body) });
}

window.cvHttp = finishHttp;

// ---- "savefile": answered through cvSaved(ok, name); one save at a time ----
function saveFile(name, base64) {
  return new Promise((resolve) => {
    saveQueue.push({ name, base64, resolve });
    if (saveQueue.length === 1) startNextSave();
  });
}

function startNextSave() {
  const head = saveQueue[0];
  if (!head) return;
  if (!send('savefile', head.name, head.base64)) window.cvSaved(0, '');
}

window.cvSaved = function cvSaved(ok, name) {
  const head = saveQueue.shift();
  if (!head) return;
  head.resolve({ ok: Number(ok) === 1, name: name == null ? '' : String(name) });
  startNextSave();
};

// ---- a file saved in pieces, one at a time: "savefilebegin" shows the save dialog
// (cvSaveBegun(ok, name)), "savefilechunk" appends Base64 bytes (cvSaveChunk(ok)),
// "savefileend" keeps the file, or drops it with "abort" (cvSaveEnded(ok, name)) ----
const pieceWaiting = { begun: null, chunk: null, ended: null };

function pieceAnswer(kind, command, argument, fallback) {
  return new Promise((resolve) => {
    pieceWaiting[kind] = resolve;
    if (!send(command, argument)) finishPiece(kind, fallback);
  });
}

function finishPiece(kind, value) {
  const resolve = pieceWaiting[kind];
  pieceWaiting[kind] = null;
  resolve?.(value);
}

const beginSave = (name) => pieceAnswer('begun', 'savefilebegin', name, { ok: false, name: '' });
const saveChunk = (base64) => pieceAnswer('chunk', 'savefilechunk', base64, false);
const endSave = (keep) => pieceAnswer('ended', 'savefileend', keep ? '' : 'abort', { ok: false, name: '' });

window.cvSaveBegun = (ok, name) => finishPiece('begun', { ok: Number(ok) === 1, name: name == null ? '' : String(name) });
window.cvSaveChunk = (ok) => finishPiece('chunk', Number(ok) === 1);
window.cvSaveEnded = (ok, name) => finishPiece('ended', { ok: Number(ok) === 1, name: name == null ? '' : String(name) });

// ---- "autobackup": cvBackup(1, file name) once the archive is copied, cvBackup(0, why
// not) when it is not; no answer when the shell runs no backup. The answer to a
// "getreg" sent after it comes once the shell has handled it, so that closes the wait:
// resolves {ok, text}, or null when the shell did not answer. ----
let backupAnswer = null;
window.cvBackup = (ok, text) => { backupAnswer = { ok: Number(ok) === 1, text: text == null ? '' : String(text) }; };

async function handBackup(path, size) {
  backupAnswer = null;
  if (!send('autobackup', path, String(size))) return null;
  await getreg('autobackup');
  const answer = backupAnswer;
  backupAnswer = null;
  return answer;
}

// ---- "getreg": the answer assigns the global ProceduresetResultValue ----
// A setter on that global catches each assignment; requests are sent one at a time
// so that every answer belongs to the request at the head of the queue.
let lastResultValue = '';
Object.defineProperty(window, 'ProceduresetResultValue', {
  configurable: true,
  get() { return lastResultValue; },
  set(value) {
    lastResultValue = value == null ? '' : String(value);
    const head = getregQueue[0];
    if (head && head.sent) finishGetreg(lastResultValue);
  },
});

function getreg(name) {
  if (!name) return Promise.resolve('');
  return new Promise((resolve) => {
    getregQueue.push({ name: String(name), resolve, sent: false, timer: 0 });
    pumpGetreg();
  });
}

function pumpGetreg() {
  if (getregBusy) return;
  const head = getregQueue[0];
  if (!head) return;
  getregBusy = true;
  head.sent = true;
  head.timer = setTimeout(() => finishGetreg(''), GETREG_GUARD_MS);
  if (!send('getreg', head.name)) finishGetreg(localStorage.getItem(head.name) || '');
}

function finishGetreg(value) {
  const head = getregQueue.shift();
  getregBusy = false;
  if (head) {
    clearTimeout(head.timer);
    head.resolve(value);
  }
  pumpGetreg();
}

// ---- "setreg": no answer; the local copy is kept in step at once ----
function setreg(name, value) {
  const text = value == null ? '' : String(value);
  if (!name || text === '') return false;
  try { localStorage.setItem(name, text); } catch { /* storage full or blocked */ }
  return send('setreg', name, text);
}

// ---- "secrettoken": CorvaneSuccess_secrettoken(token) when it matches ----
function confirmToken(token) {
  if (!token) return Promise.resolve(false);
  return new Promise((resolve) => {
    const entry = { token, resolve, timer: 0 };
    entry.timer = setTimeout(() => {
      const at = tokenWaiting.indexOf(entry);
      if (at >= 0) tokenWaiting.splice(at, 1);
      resolve(false);
    }, TOKEN_GUARD_MS);
    tokenWaiting.push(entry);
    if (!send('secrettoken', token)) {
      clearTimeout(entry.timer);
      tokenWaiting.splice(tokenWaiting.indexOf(entry), 1);
      resolve(false);
    }
  });
}

window.CorvaneSuccess_secrettoken = function CorvaneSuccess_secrettoken(token) {
  for (let i = tokenWaiting.length - 1; i >= 0; i -= 1) {
    const entry = tokenWaiting[i];
    if (entry.token === token) {
      tokenWaiting.splice(i, 1);
      clearTimeout(entry.timer);
      entry.resolve(true);
    }
  }
};

// ---- "showswitches": the shell writes into #corvaneResultsView ----
function resultsView() {
  let view = document.getElementById('corvaneResultsView');
  if (!view) {
    view = document.createElement('div');
    view.id = 'corvaneResultsView';
    view.hidden = true;
    document.body.appendChild(view);
  }
  return view;
}

function showSwitches(guardMs = 5000) {
  const view = resultsView();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => done(view.textContent));
    const timer = setTimeout(() => done(view.textContent), guardMs);
    function done(text) {
      observer.disconnect();
      clearTimeout(timer);
      resolve(text || '');
    }
    observer.observe(view, { childList: true, characterData: true, subtree: true });
    if (!send('showswitches')) done('');
  });
}

// ---- "load": shows the web view and copies the stored settings into localStorage ----
// The copies arrive as one script each with no end marker; the shell runs the
// scripts in order, so the answer to a getreg sent right after is the barrier.
async function load() {
  if (!send('load')) return false;
  await getreg('DarkMode');
  return true;
}

function setting(name, fallback = '') {
  try {
    const value = localStorage.getItem(name);
    return value == null || value === '' ? fallback : value;
  } catch {
    return fallback;
  }
}

// The start address: ?ver=..&exe=..&token=.. and any number of &logodelay=.
function startQuery(search = window.location.search) {
  const query = new URLSearchParams(search);
  const delays = query.getAll('logodelay');
  return {
    ver: query.get('ver') || '',
    exe: query.get('exe') || '',
    token: query.get('token') || '',
    logodelay: delays.length ? delays[delays.length - 1] : '',
  };
}

const Bridge = {
  available,
  send,
  http,
  saveFile,
  beginSave,
  saveChunk,
  endSave,
  getreg,
  setreg,
  confirmToken,
  showSwitches,
  load,
  setting,
  startQuery,
  autobackup: (path, size) => send('autobackup', path, String(size)),
  handBackup,
  maximize: () => send('maximize'),
  openSettings: () => send('settings'),
  end: () => send('end'),
  restart: () => send('restart'),
  superAdministrator: () => send('supperadministrator'),
  openDateTime: () => send('runprogram', 'timedate.cpl'),
};

window.Quorin = window.Quorin || {};
window.Quorin.bridge = Bridge;
