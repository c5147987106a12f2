// A start that could not open the store: what went wrong, a rescue export of what
// can be read, another try, or starting over with an empty store.
import { h, toast, ask } from './dom.js';
import { t } from './i18n.js';
import * as files from './exports.js';
import { bridge, db, stamp } from './context.js';

function failureReason(error) {
  const name = error?.name ?? '';
  if (name === 'VersionError') return t('failNewer');
  if (name === 'QuotaExceededError') return t('failQuota');
  return t('failOther');
}

function showStartFailure(error, startedAt) {
  console.error(error);
  document.body.dataset.failed = String(error?.name || error?.message || error);
  const root = document.getElementById('app');
  root.replaceChildren(h('main', { id: 'start-failure', class: 'failure card' },
    h('h1', { tabindex: '-1' }, t('failTitle')),
    h('p', {}, failureReason(error)),
    h('p', { class: 'hint', dir: 'ltr' }, `${error?.name ?? ''} ${error?.message ?? ''}`.trim()),
    h('div', { class: 'inline wrap' },
      h('button', { id: 'failure-export', type: 'button', onclick: exportReadable }, t('failExport')),
      h('button', { id: 'failure-retry', type: 'button', class: 'ghost', onclick: () => window.location.reload() }, t('failRetry')),
      h('button', { id: 'failure-reset', type: 'button', class: 'ghost danger', onclick: startOver }, t('failReset')))));
  hideSplash(startedAt, 0);
  root.querySelector('h1').focus();
}

// Opens the store at whatever version it has and saves every record it can read.
async function exportReadable() {
  const data = await new Promise((resolve) => {
    const request = indexedDB.open(db.DB_NAME);
    request.onerror = () => resolve(null);
    request.onsuccess = () => {
      const store = request.result;
      const names = [...store.objectStoreNames];
      const out = {};
      if (!names.length) { store.close(); resolve(out); return; }
      const tx = store.transaction(names, 'readonly');
      for (const name of names) tx.objectStore(name).getAll().onsuccess = (event) => { out[name] = event.target.result; };
      tx.oncomplete = () => { store.close(); resolve(out); };
      tx.onerror = () => { store.close(); resolve(out); };
    };
  });
  if (!data) return toast(t('notSaved'), 'error');
  const saved = await bridge.saveFile(`quorin-rescue-${stamp()}.json`, files.bytesToBase64(files.textToBytes(files.toJson(data))));
  toast(saved.ok ? t('saved', { name: saved.name }) : t('notSaved'), saved.ok ? 'info' : 'error');
  return saved;
}

async function startOver() {
  if (!(await ask(t('failResetConfirm'), t('failReset'), t('cancel')))) return;
  await db.destroy().catch(() => {});
  await new Promise((resolve) => {
    const request = indexedDB.deleteDatabase(db.DB_NAME);
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  });
  window.location.reload();
}

function hideSplash(startedAt, delay) {
  const splash = document.getElementById('splash');
  if (!splash) return;
  const left = Math.max(0, delay - (performance.now() - startedAt));
  setTimeout(() => {
    splash.classList.add('gone');
    splash.setAttribute('aria-hidden', 'true');
    document.body.dataset.splash = 'done';
  }, left);
}

export { showStartFailure, hideSplash };
