// The history's search index: the messages' search texts kept beside them in blocks,
// so that a search reads a few thousand blocks instead of every message.
//
// Block n ("searchBlocks", key `block`) holds the messages with ids in
// [n * BLOCK, (n + 1) * BLOCK): their ids in order and dates (Float64Array), states
// (Uint8Array, indices into the block's `stateNames`), and their folded search texts
// (messageSearchText) in the byte form of `packText`, joined by line breaks, which
// folded text never holds. A search looks for the needle's byte form, and takes a
// match only where it starts at a character of the text, so it finds exactly what
// reading every message would find.
//
// The meta entry "searchIndex" ({ready, next, stamp}) says whether the blocks are
// complete (`ready`), else the first block not yet built (`next`); `stamp` changes
// with every change of the blocks, so a page's copy of them in memory is known to be
// current with one read. Every write of messages changes their blocks in its own
// transaction (indexChanges); a store upgraded from a schema without the index is
// built in the background (buildIndex), and searched as before until it is ready.
import { messageSearchText } from '../shared/search.js';

export const INDEX_STORE = 'searchBlocks';
export const BLOCK = 256; // at most 256: a block's states are bytes
const META = 'searchIndex';
const BUILD_CHUNK = 5000;
const READ_CHUNK = 100; // blocks a request: a read leaves room for the desk's own between requests

const blockOf = (id) => Math.floor(id / BLOCK);
const newStamp = () => `${Date.now()}-${Math.random()}`;

// The byte form of a text, in a one-byte string (half the memory of Persian text in
// UTF-16): each UTF-16 unit on its own, ASCII as itself, the letters and signs of
// Persian text as one byte from 0x80, any other unit as ESCAPE and three bytes from
// 0x40 (its six, six and four bits). No form holds a line break, and a text is read back one unit
// at a time from its start (unitStarts), so a match of a needle's form is a match of
// the needle where it starts at a unit.
const ESCAPE = 1;
const SINGLE = [...Array.from({ length: 0x64b - 0x621 }, (_, i) => String.fromCharCode(0x621 + i)),
  ...'\u067e\u0686\u0698\u06a9\u06af\u06cc\u06c0\u06d5\u060c\u061b\u061f\u066a\u066b\u066c\u00ab\u00bb\u200d\u200e\u200f\u2013\u2014\u2026'];
const BYTE_OF = new Uint8Array(0x10000);
SINGLE.forEach((unit, i) => { BYTE_OF[unit.charCodeAt(0)] = 0x80 + i; });
const PLAIN = /^[\x00\x02-\x7f]*$/;

export function packText(text) {
  if (PLAIN.test(text)) return text;
  const codes = [];
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80 && unit !== ESCAPE) codes.push(unit);
    else if (BYTE_OF[unit]) codes.push(BYTE_OF[unit]);
    else codes.push(ESCAPE, 0x40 + (unit >> 10), 0x40 + ((unit >> 4) & 0x3f), 0x40 + (unit & 0xf));
  }
  let packed = '';
  for (let i = 0; i < codes.length; i += 8192) packed += String.fromCharCode(...codes.slice(i, i + 8192));
  return packed;
}

// Whether `at` is where a unit of the packed text that starts at `start` begins.
export function unitStarts(text, start, at) {
  let i = start;
  while (i < at) i += text.charCodeAt(i) === ESCAPE ? 4 : 1;
  return i === at;
}

const entryOf = (m) => ({ created: m.createdAt, state: m.status, text: packText(messageSearchText(m)) });

// A date that is not a number is in no page (nor in the date index the pages read).
const dateOf = (created) => (typeof created === 'number' ? created : NaN);

function blockRecord(block, entries) {
  const ids = [...entries.keys()].sort((a, b) => a - b);
  const stateNames = [];
  const states = Uint8Array.from(ids, (id) => {
    const { state } = entries.get(id);
    if (!stateNames.includes(state)) stateNames.push(state);
    return stateNames.indexOf(state);
  });
  return {
    block, ids: Float64Array.from(ids), created: Float64Array.from(ids, (id) => dateOf(entries.get(id).created)), stateNames, states,
    text: ids.map((id) => entries.get(id).text).join('\n'),
  };
}

// The block records of messages that are all there is of their blocks.
export function blocksOf(messages) {
  const byBlock = new Map();
  for (const m of messages) {
    const block = blockOf(m.id);
    if (!byBlock.has(block)) byBlock.set(block, new Map());
    byBlock.get(block).set(m.id, entryOf(m));
  }
  return [...byBlock].map(([block, entries]) => blockRecord(block, entries));
}

// `stored` changed by `changes` (id -> entry, or null for a removed message).
function mergeBlock(block, stored, changes) {
  const entries = new Map();
  if (stored) {
    const texts = stored.text.split('\n');
    stored.ids.forEach((id, i) => entries.set(id, { created: stored.created[i], state: stored.stateNames[stored.states[i]], text: texts[i] }));
  }
  for (const [id, entry] of changes) {
    if (entry) entries.set(id, entry);
    else entries.delete(id);
  }
  return blockRecord(block, entries);
}

// --- The page's copy of the blocks ---

// {stamp, blocks: Map(block -> prepared), sorted}: the blocks as of `stamp`.
let copy = null;
let loading = null; // {stamp, promise}

// Where each text of a block starts (and one past the end), found when a search
// first matches in the block.
function startsOf(block) {
  if (block.starts) return block.starts;
  const starts = new Int32Array(block.ids.length + 1);
  let at = 0;
  block.ids.forEach((_, i) => {
    starts[i] = at;
    at = block.text.indexOf('\n', at) + 1 || block.text.length + 1;
  });
  starts[block.ids.length] = block.text.length + 1;
  block.starts = starts;
  return starts;
}

// A block ready to be searched, with its newest and oldest date.
function prepared(record) {
  let newest = -Infinity;
  let oldest = Infinity;
  for (const c of record.created) {
    if (c > newest) newest = c;
    if (c < oldest) oldest = c;
  }
  return { ...record, starts: null, newest, oldest };
}

// After a write of `written` blocks that moved the stamp from `before` to `after` has
// committed: the page's copy follows when it was the one before, else it is dropped.
function noteWritten(before, after, written) {
  if (copy && before !== undefined && copy.stamp === before) {
    for (const record of written) {
      if (record.ids.length) copy.blocks.set(record.block, prepared(record));
      else copy.blocks.delete(record.block);
    }
    copy.sorted = null;
    copy.stamp = after;
  } else {
    copy = null;
  }
}

export function forgetCopy() {
  copy = null;
  loading = null;
}

// Every block as of the stamp read with them (one transaction); null when the index
// is not ready.
async function readBlocks(db) {
  const tx = db.transaction([INDEX_STORE, 'meta']);
  const state = (await tx.objectStore('meta').get(META))?.value;
  if (!state?.ready) return null;
  const store = tx.objectStore(INDEX_STORE);
  const blocks = new Map();
  let lower = null;
  for (;;) {
    const batch = await store.getAll(lower === null ? undefined : IDBKeyRange.lowerBound(lower, true), READ_CHUNK);
    for (const record of batch) blocks.set(record.block, prepared(record));
    if (batch.length < READ_CHUNK) break;
    lower = batch[batch.length - 1].block;
  }
  return { stamp: state.stamp, blocks, sorted: null };
}

// The blocks as they are now, from the page's copy when it is current; null while
// the index is being built.
async function currentBlocks(db) {
  const state = (await db.get('meta', META))?.value;
  if (!state?.ready) return null;
  if (copy?.stamp === state.stamp) return copy;
  if (loading?.stamp !== state.stamp) {
    const promise = readBlocks(db);
    loading = { stamp: state.stamp, promise };
    promise.then((read) => {
      if (read && loading?.promise === promise) copy = read;
    }, () => {}).finally(() => {
      if (loading?.promise === promise) loading = null;
    });
  }
  return loading.promise;
}

// Reads the blocks into the page's copy if the index is ready (for a first search
// that need not wait for them).
export async function loadIndex(db) {
  await currentBlocks(db);
}

// --- Writes ---

// Changes the blocks of `records` (stored messages, ids set) and of `removedIds` in
// the readwrite transaction `tx` (over INDEX_STORE and "meta"). Resolves a function
// to call once `tx` has committed.
export async function indexChanges(tx, records = [], removedIds = []) {
  if (!records.length && !removedIds.length) return () => {};
  const byBlock = new Map();
  const changesOf = (id) => {
    const block = blockOf(id);
    if (!byBlock.has(block)) byBlock.set(block, new Map());
    return byBlock.get(block);
  };
  for (const m of records) changesOf(m.id).set(m.id, entryOf(m));
  for (const id of removedIds) changesOf(id).set(id, null);
  const store = tx.objectStore(INDEX_STORE);
  const meta = tx.objectStore('meta');
  const numbers = [...byBlock.keys()];
  const [state, ...stored] = await Promise.all([meta.get(META), ...numbers.map((n) => store.get(n))]);
  const written = numbers.map((n, i) => mergeBlock(n, stored[i], byBlock.get(n)));
  const before = state?.value;
  const after = { ...(before ?? { ready: false, next: 0 }), stamp: newStamp() };
  await Promise.all([
    ...written.map((record) => (record.ids.length ? store.put(record) : store.delete(record.block))),
    meta.put({ key: META, value: after }),
  ]);
  return () => noteWritten(before?.stamp, after.stamp, written);
}

// Hands the blocks of the only messages of an emptied store to `tx` without waiting
// (see addToEmpty): the index is complete with them.
export function indexAllOf(tx, messages, ignore) {
  const store = tx.objectStore(INDEX_STORE);
  store.clear().catch(ignore);
  for (const record of blocksOf(messages)) store.put(record).catch(ignore);
  tx.objectStore('meta').put({ key: META, value: { ready: true, next: 0, stamp: newStamp() } }).catch(ignore);
}

// The index's entry for a new store (complete: it is empty), or one upgraded from a
// schema without it (to be built).
export function startIndex(tx, empty) {
  tx.objectStore('meta').put({ key: META, value: { ready: empty, next: 0, stamp: newStamp() } });
}

// --- The build of an index that is not ready ---

let building = null;

// Builds the blocks a chunk of messages at a time, each chunk in its own transaction
// with the messages it reads, so that writes between chunks are never lost. Resolves
// when the index is ready.
export function buildIndex(db) {
  if (!building) building = runBuild(db).finally(() => { building = null; });
  return building;
}

async function buildChunk(db) {
  const tx = db.transaction(['messages', INDEX_STORE, 'meta'], 'readwrite');
  const meta = tx.objectStore('meta');
  const state = (await meta.get(META))?.value ?? { ready: false, next: 0 };
  if (state.ready) return true;
  const messages = tx.objectStore('messages');
  let records = await messages.getAll(IDBKeyRange.lowerBound(state.next * BLOCK), BUILD_CHUNK);
  const done = records.length < BUILD_CHUNK;
  if (!done) {
    const last = records[records.length - 1].id;
    records = records.concat(await messages.getAll(IDBKeyRange.bound(last, (blockOf(last) + 1) * BLOCK, true, true)));
  }
  const next = done ? state.next : blockOf(records[records.length - 1].id) + 1;
  const blocks = tx.objectStore(INDEX_STORE);
  await blocks.delete(done ? IDBKeyRange.lowerBound(state.next) : IDBKeyRange.bound(state.next, next, false, true));
  await Promise.all([
    ...blocksOf(records).map((record) => blocks.put(record)),
    meta.put({ key: META, value: { ready: done, next, stamp: newStamp() } }),
  ]);
  await tx.done;
  return done;
}

async function runBuild(db) {
  while (!(await buildChunk(db))) await new Promise((resolve) => setTimeout(resolve, 10));
}

// {ready, next}: whether the index is complete, else the first block to build.
export async function indexState(db) {
  const state = (await db.get('meta', META))?.value;
  return { ready: Boolean(state?.ready), next: state?.next ?? 0 };
}

// --- The search ---

// The ids of the first `limit` + 1 messages, newest first, whose search text holds
// `needle` and whose date and state `accept(created, id, state)` lets through, with
// dates in [from, upper]; null while the index is not ready.
export async function searchIds(db, needle, { from, upper, accept, limit }) {
  const index = await currentBlocks(db);
  if (!index) return null;
  if (!index.sorted) index.sorted = [...index.blocks.values()].sort((a, b) => b.newest - a.newest);
  const bytes = packText(needle);
  let hits = [];
  let threshold = -Infinity;
  const byDate = (a, b) => b.created - a.created || b.id - a.id;
  for (const block of index.sorted) {
    if (block.newest < threshold) break; // nothing in this block or the later ones comes first
    if (block.newest < from || block.oldest > upper) continue;
    const { text } = block;
    let at = text.indexOf(bytes);
    const starts = at === -1 ? null : startsOf(block);
    while (at !== -1) {
      const i = entryAt(starts, at);
      if (!unitStarts(text, starts[i], at)) {
        at = text.indexOf(bytes, at + 1);
        continue;
      }
      const created = block.created[i];
      if (accept(created, block.ids[i], block.stateNames[block.states[i]])) hits.push({ created, id: block.ids[i] });
      at = text.indexOf(bytes, starts[i + 1]);
    }
    if (hits.length > limit) {
      hits.sort(byDate);
      hits = hits.slice(0, limit + 1);
      threshold = hits[limit].created;
    }
  }
  hits.sort(byDate);
  return hits.slice(0, limit + 1).map((hit) => hit.id);
}

// The entry whose text holds offset `at`: the last start at or before it.
function entryAt(starts, at) {
  let lo = 0;
  let hi = starts.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}
