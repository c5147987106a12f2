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

// Asks for the current state of sent messages: resolves a Map gatewayId -> status.
export async function checkStatus(gatewayIds, apiKey) {
  const states = new Map();
  if (!gatewayIds.length || !apiKey) return { ok: !gatewayIds.length, states, error: apiKey ? '' : 'no-key' };
  const result = await post('/messages/status', { ids: gatewayIds }, apiKey);
  if (!result.ok) return { ...result, states };
  for (const item of Array.isArray(result.data.messages) ? result.data.messages : []) {
    if (item && KNOWN_STATES.has(item.status)) states.set(String(item.id), item.status);
  }
  return { ...result, states };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sends one message after another, at most `ratePerSecond` a second. `onProgress`
// hears about each item; `shouldStop()` ends the run early. A rejected key ends it
// too: every further request would be rejected the same way.
export async function sendBulk(items, { apiKey, ratePerSecond = 2, onProgress = () => {}, shouldStop = () => false } = {}) {
  const interval = 1000 / Math.max(0.1, Math.min(50, Number(ratePerSecond) || 2));
  const summary = { sent: 0, failed: 0, skipped: 0, stoppedBy: '' };
  for (let index = 0; index < items.length; index += 1) {
    if (shouldStop()) {
      summary.stoppedBy = 'user';
      summary.skipped = items.length - index;
      break;
    }
    const started = performance.now();
    const result = await sendOne(items[index], apiKey);
    if (result.ok) summary.sent += 1;
    else summary.failed += 1;
    await onProgress({ index, total: items.length, item: items[index], result });
    if (result.error === 'unauthorized' || result.error === 'no-key') {
      summary.stoppedBy = result.error;
      summary.skipped = items.length - index - 1;
      break;
    }
    const wait = interval - (performance.now() - started);
    if (index + 1 < items.length && wait > 0) await pause(wait);
  }
  return summary;
}

window.Quorin = window.Quorin || {};
window.Quorin.sms = { DEFAULT_BASE, MAX_PARTS, LIMITS, countParts, classify, gatewayBase, sendOne, checkStatus, sendBulk };
