// The delivery refresh: the gateway is asked about messages whose state is not
// settled, on request and, while the desk is open, one batch at a time.
import { toast } from './dom.js';
import { t } from './i18n.js';
import { db, sms, state, run, setting, numberSetting } from './context.js';
import { show } from './nav.js';
import { errorText } from './sending.js';

// Asks the gateway about messages not settled yet, a batch at a time: sent and queued
// ones by the gateway's id, "unknown" ones by their reference. An unknown message
// the gateway has never seen becomes "failed" and can be sent again. `limit` bounds
// how many are asked about (the automatic refresh asks about one batch). The store
// is read a batch at a time too.
const REFRESH_BATCH = 200;
let refreshing = false;

async function* unsettledMessages() {
  for (const status of ['sent', 'queued', 'unknown']) {
    for await (const batch of db.messagesInState(status, REFRESH_BATCH)) {
      yield* batch.filter((m) => !m.demo && (m.gatewayId || status === 'unknown'));
    }
  }
}

// Asks about one batch and stores what changed; returns {changed} or {failure}.
async function refreshBatch(batch) {
  const byId = batch.filter((m) => m.status !== 'unknown');
  const unknown = batch.filter((m) => m.status === 'unknown');
  const answer = await sms.checkStatus(byId.map((m) => m.gatewayId), setting('smsApiKey'), unknown.map((m) => m.clientRef));
  if (!answer.ok) return { failure: answer };
  const changes = [];
  for (const m of byId) {
    const next = answer.states.get(m.gatewayId);
    if (next && next !== m.status) changes.push([m.id, { status: next }]);
  }
  for (const m of unknown) {
    const known = answer.byReference.get(m.clientRef);
    changes.push([m.id, known ? { status: known.status, gatewayId: known.id, error: '' } : { status: 'failed', error: 'not-received' }]);
  }
  if (changes.length) await db.updateMessages(changes);
  return { changed: changes.length };
}

async function refreshDelivery({ quiet = false, limit = Infinity } = {}) {
  if (refreshing) return;
  refreshing = true;
  let changed = 0;
  let failure = null;
  try {
    let batch = [];
    let asked = 0;
    const ask = async () => {
      const result = await refreshBatch(batch);
      failure = result.failure ?? null;
      changed += result.changed ?? 0;
      asked += batch.length;
      batch = [];
    };
    for await (const message of unsettledMessages()) {
      batch.push(message);
      if (batch.length === REFRESH_BATCH || asked + batch.length >= limit) await ask();
      if (failure || asked >= limit) break;
    }
    if (batch.length && !failure) await ask();
  } catch (error) {
    console.error('delivery refresh failed', error);
    failure = { error: 'bad-answer', status: 0 };
  } finally {
    refreshing = false;
  }
  if (failure) {
    if (!quiet) toast(errorText(failure), 'error');
    return;
  }
  if (!quiet) toast(t('statusUpdated', { n: changed }));
  if (changed && ['history', 'dashboard'].includes(state.screen) && !(quiet && document.activeElement?.closest('#view'))) await show(state.screen, { focus: !quiet });
}

// While the desk is open, one batch is asked about every "statusRefreshSeconds"
// (60 unless set; never more often than every 5 s).
function startAutoRefresh() {
  const seconds = Math.max(5, numberSetting('statusRefreshSeconds', 60));
  setInterval(() => {
    if (setting('smsApiKey') && !run.active) refreshDelivery({ quiet: true, limit: REFRESH_BATCH }).catch(() => {});
  }, seconds * 1000);
}

export { refreshDelivery, startAutoRefresh };
