// A run of messages sent one after another, its progress on the compose screen, and
// the words for a gateway's failures.
import { h, toast } from './dom.js';
import { t } from './i18n.js';
import { db, sms, run, setting, numberSetting } from './context.js';

// Shows the run (running or last finished) on the compose screen, if it is shown.
function renderRun() {
  const form = document.getElementById('compose-form');
  if (!form) return;
  const progress = form.querySelector('#send-progress');
  progress.hidden = !run.active;
  form.querySelector('#compose-send').disabled = run.active;
  form.querySelector('#send-stop').disabled = run.stop;
  const bar = form.querySelector('#send-bar');
  bar.max = Math.max(1, run.total);
  bar.value = run.done;
  form.querySelector('#send-label').textContent = run.waitMs
    ? t('sendingWait', { done: run.done, total: run.total, seconds: Math.ceil(run.waitMs / 1000) })
    : t('sendingProgress', { done: run.done, total: run.total });
  const result = form.querySelector('#send-result');
  if (!run.active && run.lines) result.replaceChildren(...run.lines);
  else if (run.active) result.replaceChildren();
}

function errorText(result) {
  switch (result.error) {
    case 'unreachable': return t('errUnreachable');
    case 'unauthorized': return t('errUnauthorized');
    case 'server': return t('errServer', { status: result.status });
    case 'rate-limited': return t('errRateLimited');
    case 'no-key': return t('errNoKey');
    case 'bad-answer': return t('errBadAnswer');
    default: return result.status ? t('errRejected', { status: result.status, message: result.message || '' }) : t('errRejectedPlain');
  }
}

// Sends stored messages one after another. Each goes with the client reference it
// was created with, also when it is sent again, so that a gateway can drop a copy.
// The run flag is cleared whatever happens; rows the run did not reach become
// "interrupted" and are offered again.
async function runMessages(records) {
  if (run.active) return null;
  Object.assign(run, { active: true, total: records.length, done: 0, stop: false, waitMs: 0, lines: null });
  renderRun();
  const firstError = { value: null };
  let summary = { sent: 0, failed: 0, skipped: records.length, stoppedBy: 'error' };
  const from = setting('SystemNumber', '');
  const items = records.map((m) => ({ to: m.phone, text: m.text, from, reference: m.clientRef, id: m.id, attempts: m.attempts ?? 0 }));
  try {
    await db.setMeta('run', { ids: records.map((m) => m.id), startedAt: Date.now() });
    summary = await sms.sendBulk(items, {
      apiKey: setting('smsApiKey'),
      ratePerSecond: numberSetting('smsRate', 2),
      backoffMs: numberSetting('smsBackoffMs', 1000),
      shouldStop: () => run.stop,
      onSending: ({ item }) => db.updateMessage(item.id, { status: 'sending', attempts: item.attempts + 1 }),
      onWait: ({ ms }) => {
        run.waitMs = ms;
        renderRun();
      },
      onProgress: async ({ index, item, result: answer }) => {
        await db.updateMessage(item.id, messagePatch(answer));
        if (!answer.ok && !firstError.value) firstError.value = answer;
        run.done = index + 1;
        run.waitMs = 0;
        renderRun();
      },
    });
  } catch (error) {
    console.error('the run ended early', error);
    firstError.value = firstError.value ?? { error: 'bad-answer', status: 0 };
  } finally {
    await db.settleLeftoverRun().catch(() => {});
    await db.setMeta('run', null).catch(() => {});
    run.active = false;
  }
  // One note per failure: the reason that stopped the run, or else the first error;
  // a toast only when the compose screen, which shows the note, is not in view.
  const lines = [h('p', { class: summary.failed ? 'warn' : 'ok', id: 'send-summary' }, t('sendDone', { sent: summary.sent, failed: summary.failed }))];
  let failureNote = null;
  if (summary.stoppedBy === 'unreachable') failureNote = h('p', { class: 'error', id: 'send-stopped-unreachable' }, t('sendStoppedUnreachable', { n: sms.UNREACHABLE_LIMIT }));
  else if (firstError.value) failureNote = h('p', { class: 'error', id: 'send-error', dataset: { error: firstError.value.error } }, errorText(firstError.value));
  if (failureNote) lines.push(failureNote);
  if (summary.skipped) lines.push(h('p', { class: 'warn', id: 'send-skipped' }, t('sendStopped', { skipped: summary.skipped })));
  run.lines = lines;
  renderRun();
  if (failureNote && !document.getElementById('compose-form')) toast(failureNote.textContent, 'error');
  return summary;
}

// What a gateway answer means for the stored message. Status 0 is no answer at all
// (refused, timed out or cut): the message may have arrived, so it is "unknown" until
// the delivery refresh has asked about its reference.
function messagePatch(answer) {
  if (answer.ok) return { status: answer.state, gatewayId: answer.gatewayId, sentAt: Date.now(), error: '' };
  if (answer.error === 'unreachable') return { status: 'unknown', error: 'unreachable', httpStatus: 0, sentAt: Date.now() };
  return { status: 'failed', error: answer.error, httpStatus: answer.status, sentAt: Date.now() };
}

export { renderRun, runMessages, errorText };
