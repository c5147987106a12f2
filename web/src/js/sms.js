// The SMS gateway's API in one place. Every request goes through the shell's HTTPS
// relay ("http" bridge command) as a JSON POST with the API key in a header:
//   POST {base}/messages         {from, to, text, reference}  -> {id, status}
//   POST {base}/messages/status  {ids: [...]}                  -> {messages: [{id, status}]}
// Status values: queued, sent, delivered, failed.
import { countParts, LIMITS } from './shared/parts.js';

export const DEFAULT_BASE = `https://${QUORIN_GATEWAY_HOST}/v1`;
export const MAX_PARTS = 10;
const KNOWN_STATES = new Set(['queued', 'sent', 'delivered', 'failed']);

function bridge() {
  return window.Quorin.bridge;
}

export function gatewayBase() {
  const configured = bridge().setting('smsGatewayUrl', '').trim().replace(/\/+$/, '');
  return configured || DEFAULT_BASE;
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// Turns a relay answer into {ok, status, error, message, data}.
// error: '' | 'unreachable' | 'unauthorized' | 'rate-limited' | 'server' | 'rejected' | 'bad-answer'
export function classify(status, body) {
  const data = parseJson(body);
  const message = data && typeof data.error === 'string' ? data.error : (data && typeof data.message === 'string' ? data.message : '');
  if (status === 0) return { ok: false, status, error: 'unreachable', message, data };
  if (status === 401 || status === 403) return { ok: false, status, error: 'unauthorized', message, data };
  if (status === 429) return { ok: false, status, error: 'rate-limited', message, data };
  if (status >= 500) return { ok: false, status, error: 'server', message, data };
  if (status < 200 || status >= 300) return { ok: false, status, error: 'rejected', message, data };
  if (!data || typeof data !== 'object') return { ok: false, status, error: 'bad-answer', message: String(body).slice(0, 200), data };
  return { ok: true, status, error: '', message, data };
}

async function post(path, payload, apiKey) {
  const answer = await bridge().http({
    url: `${gatewayBase()}${path}`,
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json', 'X-Api-Key': apiKey },
    body: JSON.stringify(payload),
  });
  return classify(answer.status, answer.body);
}

// Sends one message; resolves {ok, state, gatewayId, error, status, message}.
export async function sendOne({ to, text, from = '', reference = '' }, apiKey) {
  if (!apiKey) return { ok: false, status: 0, error: 'no-key', message: '' };
  const result = await post('/messages', { from, to, text, reference: String(reference) }, apiKey);
  if (!result.ok) return result;
  const state = KNOWN_STATES.has(result.data.status) ? result.data.status : 'sent';
  return { ...result, ok: state !== 'failed', state, gatewayId: String(result.data.id ?? ''), error: state === 'failed' ? 'rejected' : '' };
}

// Asks for the current state of messages, by the gateway's id and, for messages
// whose answer never came, by the client reference they were sent with. Resolves
// {ok, states: Map gatewayId -> status, byReference: Map reference -> {id, status}}.
export async function checkStatus(gatewayIds, apiKey, references = []) {
  const states = new Map();
  const byReference = new Map();
  if (!gatewayIds.length && !references.length) return { ok: true, states, byReference, error: '' };
  if (!apiKey) return { ok: false, states, byReference, error: 'no-key' };
  const payload = references.length ? { ids: gatewayIds, references } : { ids: gatewayIds };
  const result = await post('/messages/status', payload, apiKey);
  if (!result.ok) return { ...result, states, byReference };
  for (const item of Array.isArray(result.data.messages) ? result.data.messages : []) {
    if (!item || !KNOWN_STATES.has(item.status)) continue;
    if (item.id != null) states.set(String(item.id), item.status);
    if (item.reference != null) byReference.set(String(item.reference), { id: String(item.id ?? ''), status: item.status });
  }
  return { ...result, states, byReference };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const UNREACHABLE_LIMIT = 3;
export const RATE_LIMIT_TRIES = 5;

// How long to wait after a 429: the gateway's own "retryAfter" (seconds, in the JSON
// body, since the relay passes no headers) when it gives one, else a back-off that
// doubles with each try from `baseMs`; never more than a minute.
export function retryDelay(result, attempt, baseMs) {
  const asked = Number(result?.data?.retryAfter ?? result?.data?.retry_after);
  const ms = Number.isFinite(asked) && asked >= 0 ? asked * 1000 : baseMs * 2 ** attempt;
  return Math.min(60000, ms);
}

// Sends one message after another, at most `ratePerSecond` a second. `onProgress`
// hears about each item once it has its answer (`onSending` just before it goes);
// `shouldStop()` ends the run early. A 429 is retried for the same message after a
// pause (RATE_LIMIT_TRIES in all). A rejected key ends the run (every further request
// would be rejected the same way), and so do UNREACHABLE_LIMIT "unreachable" answers
// in a row. summary.stoppedBy: '' | 'user' | 'unauthorized' | 'no-key' | 'unreachable'.
export async function sendBulk(items, {
  apiKey, ratePerSecond = 2, onProgress = () => {}, onSending = () => {}, onWait = () => {}, shouldStop = () => false, backoffMs = 1000,
} = {}) {
  const interval = 1000 / Math.max(0.1, Math.min(50, Number(ratePerSecond) || 2));
  const summary = { sent: 0, failed: 0, skipped: 0, stoppedBy: '' };
  let unreachableInRow = 0;
  const stopAt = (index, reason) => {
    summary.stoppedBy = reason;
    summary.skipped = items.length - index;
  };
  for (let index = 0; index < items.length; index += 1) {
    if (shouldStop()) {
      stopAt(index, 'user');
      break;
    }
    const started = performance.now();
    await onSending({ index, item: items[index] });
    let result = await sendOne(items[index], apiKey);
    for (let attempt = 0; result.error === 'rate-limited' && attempt + 1 < RATE_LIMIT_TRIES && !shouldStop(); attempt += 1) {
      const wait = retryDelay(result, attempt, backoffMs);
      onWait({ index, ms: wait });
      await pause(wait);
      result = await sendOne(items[index], apiKey);
    }
    if (result.ok) summary.sent += 1;
    else summary.failed += 1;
    unreachableInRow = result.error === 'unreachable' ? unreachableInRow + 1 : 0;
    await onProgress({ index, total: items.length, item: items[index], result });
    if (result.error === 'unauthorized' || result.error === 'no-key') {
      stopAt(index + 1, result.error);
      break;
    }
    if (unreachableInRow >= UNREACHABLE_LIMIT) {
      stopAt(index + 1, 'unreachable');
      break;
    }
    const wait = interval - (performance.now() - started);
    if (index + 1 < items.length && wait > 0) await pause(wait);
  }
  return summary;
}

window.Quorin = window.Quorin || {};
window.Quorin.sms = { DEFAULT_BASE, MAX_PARTS, LIMITS, countParts, classify, gatewayBase, sendOne, checkStatus, sendBulk, retryDelay, UNREACHABLE_LIMIT };
