// The start sequence: the settings from the shell, the store and its first data, the
// frame and the first screen, and what waits until the desk is ready.
import { toast } from './dom.js';
import { t } from './i18n.js';
import { bridge, db, seed, state, setting, storeSetting, applyLook } from './context.js';
import { SCREENS, show } from './nav.js';
import { buildFrame } from './frame.js';
import { showStartFailure, hideSplash } from './failure.js';
import { startAutoRefresh } from './delivery.js';
import { backupOnLeave } from './backup.js';
import { saveDraft } from './draft.js';
import { startAdmin } from './admin.js';

export const DEFAULT_LOGO_DELAY = 1500;

// The last "&logodelay=" of the address wins; 500 to 9999 ms, otherwise the default.
export function logoDelay(text) {
  const value = /^\d+$/.test(String(text ?? '').trim()) ? Number(text) : NaN;
  return value >= 500 && value <= 9999 ? value : DEFAULT_LOGO_DELAY;
}

// The store lives with the page's address (http://127.0.0.1:<port>): after a change
// of port it is a new, empty store. The settings, kept by the shell, remember the
// address the desk last stored under and the last backup, so that an empty store
// where data was known is offered a restore instead of the demo data.
// `created`: this start created the store, so it is empty and was never filled.
async function restoreWanted(created) {
  const knownOrigin = setting('deskOrigin');
  if (!knownOrigin && !setting('lastBackupAt')) return false;
  if (created) return true;
  if (!(await db.isEmpty())) return false;
  return !(await db.getMeta('demoSeeded'));
}

// A store created by this start is known as soon as its creation begins: the decision
// and the demo records need not wait for it to commit (see db.fillOnce).
async function prepareStore(loaded) {
  const created = await db.storeCreated();
  await loaded;
  if (await restoreWanted(created)) return { restore: true };
  return seed.seedDemo(db, { fresh: created }).catch((error) => {
    console.warn('demo data not added', error);
    return null;
  });
}

async function start() {
  const startedAt = performance.now();
  const query = bridge.startQuery();
  const delay = logoDelay(query.logodelay);
  state.query = query;
  performance.mark('quorin-start');
  const admin = document.body.dataset.page === 'admin';
  // The store opens while the shell copies the settings over; whether the demo data
  // is written waits for the settings.
  const loaded = bridge.available() ? bridge.load() : Promise.resolve(false);
  const stored = admin ? null : prepareStore(loaded);
  stored?.catch(() => {}); // reported below
  await loaded;
  performance.mark('quorin-loaded');
  applyLook();
  if (admin) {
    hideSplash(startedAt, delay);
    await startAdmin({ bridge, t, query });
    return;
  }
  // The frame needs only the settings: it is laid out while the store opens.
  buildFrame();
  let prepared;
  try {
    prepared = await stored;
  } catch (error) {
    showStartFailure(error, startedAt);
    return;
  }
  if (prepared?.restore) state.restoreOffered = true;
  else if (prepared) watchDemoWrite(prepared, startedAt);
  // The address is remembered as the one the data lives under once the first start's
  // demo data is stored: a start left before that finds an empty store again and
  // fills it, instead of offering a restore of data that never was.
  const rememberOrigin = () => {
    if (!state.restoreOffered && setting('deskOrigin') !== window.location.origin) storeSetting('deskOrigin', window.location.origin);
  };
  if (prepared?.written) prepared.written.then(rememberOrigin, rememberOrigin);
  else rememberOrigin();
  performance.mark('quorin-stored');
  const last = setting('lastScreen', 'dashboard');
  state.screen = state.restoreOffered ? 'restore' : SCREENS.includes(last) ? last : 'dashboard';
  await show(state.screen, { focus: false });
  performance.mark('quorin-ready');
  markFirstPaint();
  document.body.dataset.ready = '1';
  hideSplash(startedAt, delay);
  bridge.confirmToken(query.token).then((ok) => { state.token = ok; });
  window.addEventListener('beforeunload', backupOnLeave);
  window.addEventListener('pagehide', saveDraft);
  settleLeftovers();
  startAutoRefresh();
}

// Marks the first frame that shows the first screen: a task queued from that frame's
// callback runs after its paint.
function markFirstPaint() {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => performance.mark('quorin-painted');
    channel.port2.postMessage(0);
  });
}

// A run that ended with the last page left rows behind: they are marked so that the
// history offers them again (see db.settleLeftoverRun).
async function settleLeftovers() {
  const counts = await db.settleLeftoverRun().catch(() => ({ interrupted: 0, unknown: 0 }));
  if (counts.interrupted || counts.unknown) {
    toast(t('leftoverRun', { interrupted: counts.interrupted, unknown: counts.unknown }), 'error');
    if (['history', 'compose', 'dashboard'].includes(state.screen)) show(state.screen, { focus: false });
  }
}

// The first run's demo data is shown while the store still commits it (and, on a
// first start, while the store itself is still being created): the records are what
// the store holds once written. Other screens read the store, whose reads wait for
// that write. Should it fail, the screen is drawn again from the store, or the start
// failure is shown when the store could not be opened at all.
function watchDemoWrite({ records, written }, startedAt) {
  state.demoWriting = records;
  written.then(() => {
    state.demoWriting = null;
  }, async (error) => {
    state.demoWriting = null;
    console.warn('demo data not added', error);
    try {
      await db.open();
    } catch (openError) {
      showStartFailure(openError, startedAt);
      return;
    }
    if (document.getElementById('view')) show(state.screen);
  });
}

export { start };
