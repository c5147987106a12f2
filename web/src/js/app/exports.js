// Contacts and history as JSON, CSV, XLSX and ZIP bytes, and the base64 form that the
// shell's "savefile" command takes.
import Papa from 'papaparse';
import { zipSync, unzipSync, strToU8, strFromU8, Zip, ZipDeflate, ZipPassThrough } from 'fflate';
import writeExcelFile from 'write-excel-file/universal';

const CONTACT_COLUMNS = ['name', 'phone', 'groups', 'note', 'createdAt'];
const MESSAGE_COLUMNS = ['createdAt', 'phone', 'name', 'text', 'status', 'parts', 'encoding', 'gatewayId', 'error'];

// Spreadsheet programs run a cell that starts like a formula; phone numbers such as
// "+98..." still pass as they are.
const FORMULA_START = /^([=@\t\r]|[+-][^\d])/;

export function contactRows(contacts, groups) {
  const names = new Map(groups.map((g) => [g.id, g.name]));
  return contacts.map((c) => ({
    name: c.name,
    phone: c.phone,
    groups: (c.groupIds ?? []).map((id) => names.get(id)).filter(Boolean).join('|'),
    note: c.note ?? '',
    createdAt: new Date(c.createdAt ?? 0).toISOString(),
  }));
}

export function messageRows(messages) {
  return messages.map((m) => ({
    createdAt: new Date(m.createdAt ?? 0).toISOString(),
    phone: m.phone ?? '',
    name: m.name ?? '',
    text: m.text ?? '',
    status: m.status ?? '',
    parts: m.parts ?? '',
    encoding: m.encoding ?? '',
    gatewayId: m.gatewayId ?? '',
    error: m.error ?? '',
  }));
}

// What the user reads in an export: the columns of `rows` (as contactRows and
// messageRows give them) under headers in the interface language, times as local date
// and time as the screen writes them (the Jalali calendar in Persian), states in
// words; the UTC time stays in a last column for machines. `labels`: {header(column),
// date(time), status(state)}.
const READABLE = {
  contacts: ['name', 'phone', 'groups', 'note', 'createdAt', 'utc'],
  history: ['createdAt', 'phone', 'name', 'text', 'status', 'parts', 'encoding', 'gatewayId', 'error', 'utc'],
};

export function readableTable(what, rows, labels) {
  const keys = READABLE[what === 'contacts' ? 'contacts' : 'history'];
  const columns = keys.map((key) => labels.header(key));
  const data = rows.map((row) => Object.fromEntries(keys.map((key, i) => {
    const time = Date.parse(row.createdAt);
    if (key === 'utc') return [columns[i], row.createdAt];
    if (key === 'createdAt') return [columns[i], Number.isFinite(time) ? labels.date(time) : ''];
    if (key === 'status') return [columns[i], row.status ? labels.status(row.status) : ''];
    return [columns[i], row[key]];
  })));
  return { rows: data, columns };
}

function csvLines(rows, columns, header) {
  return Papa.unparse({ fields: columns, data: rows.map((r) => columns.map((c) => r[c])) }, { header, escapeFormulae: FORMULA_START, newline: '\r\n' });
}

export function toCsv(rows, columns) {
  // A byte order mark lets spreadsheet programs read the Persian text as UTF-8.
  return `\ufeff${csvLines(rows, columns, true)}`;
}

export function toJson(value) {
  return JSON.stringify(value, null, 2);
}

export async function toXlsx(rows, columns, sheet) {
  const header = columns.map((c) => ({ value: c, fontWeight: 'bold' }));
  const data = [header, ...rows.map((r) => columns.map((c) => ({ type: String, value: String(r[c] ?? '') })))];
  const blob = await writeExcelFile([{ data, sheet, columns: columns.map(() => ({ width: 22 })) }]).toBlob();
  return new Uint8Array(await blob.arrayBuffer());
}

const manifest = (snapshot, part) => strToU8(toJson({ app: 'quorin-sms', part, schemaVersion: snapshot.schemaVersion, exportedAt: snapshot.exportedAt }));

// One screen's data in an archive: part 'contacts' (contacts and groups) or 'history';
// its CSV is the readable one when `labels` are given.
export function toZip(snapshot, part, labels) {
  const csv = (rows, columns) => {
    if (!labels) return toCsv(rows, columns);
    const table = readableTable(part, rows, labels);
    return toCsv(table.rows, table.columns);
  };
  if (part === 'contacts') {
    return zipSync({
      'manifest.json': manifest(snapshot, part),
      'contacts.json': strToU8(toJson(snapshot.contacts)),
      'groups.json': strToU8(toJson(snapshot.groups)),
      'contacts.csv': strToU8(csv(contactRows(snapshot.contacts, snapshot.groups), CONTACT_COLUMNS)),
    }, { level: 6 });
  }
  return zipSync({
    'manifest.json': manifest(snapshot, part),
    'messages.json': strToU8(toJson(snapshot.messages)),
    'messages.csv': strToU8(csv(messageRows(snapshot.messages), MESSAGE_COLUMNS)),
  }, { level: 6 });
}

// A file of the archive compressed by the engine's own deflate (CompressionStream),
// which is several times faster than a deflate written in script. The archive takes
// the original bytes (for its checksum and size) and gets the compressed ones.
class NativeZipDeflate extends ZipPassThrough {
  constructor(filename) {
    super(filename);
    this.compression = 8;
    const stream = new CompressionStream('deflate-raw');
    this.writer = stream.writable.getWriter();
    this.written = Promise.resolve();
    this.finished = this.pass(stream.readable.getReader());
  }

  async pass(reader) {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      this.ondata(null, value, false);
    }
    this.ondata(null, new Uint8Array(0), true);
  }

  process(chunk, final) {
    if (chunk.length) this.written = this.writer.write(chunk);
    if (final) this.written = this.writer.close();
  }
}

function canDeflateNatively() {
  try {
    return typeof CompressionStream === 'function' && Boolean(new CompressionStream('deflate-raw'));
  } catch {
    return false;
  }
}

// One file of the archive that takes its bytes in pieces; `drained()` resolves once
// the pieces pushed so far were taken in, so the text waiting to be compressed
// stays one batch long.
function streamedFile(zip, name, native) {
  const file = native ? new NativeZipDeflate(name) : new ZipDeflate(name, { level: 6 });
  zip.add(file);
  return {
    push: (text, final = false) => file.push(strToU8(text), final),
    drained: () => (native ? file.written : Promise.resolve()),
    finished: () => (native ? file.finished : Promise.resolve()),
  };
}

// The archive's bytes gathered into pieces of about `size` bytes, each handed to
// `write(piece)` (async) in order, one at a time. `drained()` resolves once every
// piece handed over so far was taken, so what waits stays about one piece long.
function pieceSink(write, size = 1 << 20) {
  let parts = [];
  let held = 0;
  let pending = Promise.resolve();
  let failure = null;
  const flush = () => {
    if (!held) return;
    const piece = new Uint8Array(held);
    let at = 0;
    for (const part of parts) {
      piece.set(part, at);
      at += part.length;
    }
    parts = [];
    held = 0;
    pending = pending.then(() => (failure ? undefined : write(piece))).catch((error) => { failure = failure ?? error; });
  };
  return {
    take(data) {
      parts.push(data);
      held += data.length;
      if (held >= size) flush();
    },
    async drained() {
      await pending;
      if (failure) throw failure;
    },
    async end() {
      flush();
      await this.drained();
    },
  };
}

// A store's records, in order of their keys, written into one file of the archive a
// batch at a time: `open`, then `piece(batch)` for each batch, then `close`.
// The next batch is read only once the text before it was compressed and the pieces
// before it were written, so the page holds about one batch and one piece.
async function recordsInto(added, sink, eachBatch, text, onBatch = null) {
  added.push(text.open);
  await eachBatch(async (batch) => {
    added.push(text.piece(batch));
    await Promise.all([added.drained(), sink.drained()]);
    onBatch?.(batch.length);
  });
  added.push(text.close, true);
  await added.finished();
}

// A JSON array written a batch at a time, its elements on lines of their own. With
// `indent`, as toJson writes it whole (elements indented by two spaces, "[]" when
// empty); without, one element a line ("[\n]" when empty).
function jsonArrayText(indent) {
  const element = indent ? (item) => `  ${JSON.stringify(item, null, 2).replace(/\n/g, '\n  ')}` : (item) => JSON.stringify(item);
  let empty = true;
  return {
    open: '[',
    piece: (batch) => {
      if (!batch.length) return '';
      const text = `${empty ? '' : ','}\n${batch.map(element).join(',\n')}`;
      empty = false;
      return text;
    },
    get close() { return empty && indent ? ']' : '\n]'; },
  };
}

// CSV rows written a batch at a time, as toCsv writes them whole.
function csvText(columns, rowsOf) {
  return {
    open: `\ufeff${columns.join(',')}`,
    piece: (batch) => (batch.length ? `\r\n${csvLines(rowsOf(batch), columns, false)}` : ''),
    close: '',
  };
}

// The full backup: every store and the desk's settings as a ZIP archive, handed to
// `write(piece)` a piece at a time (see pieceSink); resolves the archive's size. The
// contacts and the messages are read a batch at a time (`eachContactBatch(visit)` and
// `eachMessageBatch(visit)` hand over the batches in order of their keys), each store
// once for its JSON file and once more for its CSV file, so that the page holds about
// one batch and one piece, whatever the size of the store. onMessages(n) follows the messages written, each
// counted once per file.
export async function writeBackupZip({ eachContactBatch, groups, settings, schemaVersion, eachMessageBatch, write, onMessages = null }) {
  const sink = pieceSink(write);
  let size = 0;
  let failure = null;
  const zip = new Zip((error, data) => {
    if (error) failure = error;
    else {
      size += data.length;
      sink.take(data);
    }
  });
  const native = canDeflateNatively();
  const file = (name) => streamedFile(zip, name, native);
  // The archive's files follow one another, so a file is begun only once the one
  // before it is finished (else its compressed bytes would wait in memory).
  const whole = (name, text) => {
    const added = file(name);
    added.push(text, true);
    return added.finished();
  };
  const exportedAt = new Date().toISOString();
  await whole('manifest.json', toJson({ app: 'quorin-sms', part: 'backup', schemaVersion, exportedAt }));
  await recordsInto(file('contacts.json'), sink, eachContactBatch, jsonArrayText(true));
  await whole('groups.json', toJson(groups));
  await whole('settings.json', toJson(settings));
  await recordsInto(file('contacts.csv'), sink, eachContactBatch, csvText(CONTACT_COLUMNS, (batch) => contactRows(batch, groups)));
  let written = 0;
  const counted = (n) => {
    written += n;
    onMessages?.(written);
  };
  await recordsInto(file('messages.json'), sink, eachMessageBatch, jsonArrayText(false), counted);
  await recordsInto(file('messages.csv'), sink, eachMessageBatch, csvText(MESSAGE_COLUMNS, messageRows), counted);
  zip.end();
  if (failure) throw failure;
  await sink.end();
  return size;
}

// The full backup as a Blob (see writeBackupZip).
export async function backupZip(parts) {
  const pieces = [];
  await writeBackupZip({ ...parts, write: (piece) => { pieces.push(piece); } });
  return new Blob(pieces, { type: 'application/zip' });
}

// Reads one of the desk's own files back: a backup or export ZIP, or a JSON export
// ({contacts, groups} / {messages} / the backup's stores). Returns
// {groups, contacts, messages, settings} (arrays / an object), or null when the bytes
// are none of these.
export function readDeskFile(bytes) {
  const parse = (text) => {
    try { return JSON.parse(text); } catch { return undefined; }
  };
  let data = null;
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) {
    let members;
    try { members = unzipSync(bytes, { filter: (file) => file.name.endsWith('.json') }); } catch { return null; }
    const read = (name) => (members[name] ? parse(strFromU8(members[name])) : undefined);
    if (!members['manifest.json']) return null;
    data = { contacts: read('contacts.json'), groups: read('groups.json'), messages: read('messages.json'), settings: read('settings.json') };
  } else {
    data = parse(new TextDecoder().decode(bytes).replace(/^\ufeff/, ''));
    if (!data || typeof data !== 'object' || Array.isArray(data)) return null;
  }
  const list = (value) => (Array.isArray(value) ? value.filter((item) => item && typeof item === 'object') : []);
  const result = { contacts: list(data.contacts), groups: list(data.groups), messages: list(data.messages), settings: data.settings && typeof data.settings === 'object' ? data.settings : {} };
  if (!result.contacts.length && !result.groups.length && !result.messages.length && !Object.keys(result.settings).length) return null;
  return result;
}

export function bytesToBase64(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  return btoa(binary);
}

export function textToBytes(text) {
  return new TextEncoder().encode(text);
}

// Builds the bytes of one export. what: 'contacts' | 'history'; kind: json | csv | xlsx
// | zip. With `labels` ({header, date, status, sheet}) the CSV and XLSX are written
// for reading (see readableTable); without, with the stored field names and UTC times.
export async function buildExport(what, kind, snapshot, labels) {
  const isContacts = what === 'contacts';
  let rows = isContacts ? contactRows(snapshot.contacts, snapshot.groups) : messageRows(snapshot.messages);
  let columns = isContacts ? CONTACT_COLUMNS : MESSAGE_COLUMNS;
  if (kind === 'json') {
    const value = isContacts ? { contacts: snapshot.contacts, groups: snapshot.groups } : { messages: snapshot.messages };
    return textToBytes(toJson(value));
  }
  if (kind === 'zip') return toZip(snapshot, what, labels);
  if (labels) ({ rows, columns } = readableTable(what, rows, labels));
  if (kind === 'csv') return textToBytes(toCsv(rows, columns));
  // Excel reserves the sheet name "History".
  return toXlsx(rows, columns, labels ? labels.sheet(what) : (isContacts ? 'Contacts' : 'Messages'));
}

// Reads contacts from CSV text: a header row names the columns (name/phone/group in
// English or Persian); without one, the first column is the name and the second the
// phone. Returns {rows: [{row, name, phone, groups}], errors: [{row, reason}]}.
export function parseContactsCsv(text) {
  const parsed = Papa.parse(String(text).replace(/^\ufeff/, ''), { skipEmptyLines: 'greedy' });
  const records = parsed.data;
  const errors = parsed.errors.map((e) => ({ row: (e.row ?? 0) + 1, reason: 'csv', value: e.message }));
  if (!records.length) return { rows: [], errors };
  const header = records[0].map((cell) => String(cell).trim().toLowerCase());
  const pick = (names) => header.findIndex((cell) => names.includes(cell));
  let nameAt = pick(['name', 'نام', 'full name']);
  let phoneAt = pick(['phone', 'mobile', 'number', 'شماره', 'موبایل', 'تلفن']);
  const groupAt = pick(['group', 'groups', 'گروه', 'گروه‌ها']);
  const noteAt = pick(['note', 'notes', 'یادداشت', 'توضیحات']);
  const hasHeader = nameAt >= 0 || phoneAt >= 0;
  if (!hasHeader) {
    nameAt = 0;
    phoneAt = 1;
  }
  const rows = [];
  records.slice(hasHeader ? 1 : 0).forEach((record, index) => {
    const row = index + (hasHeader ? 2 : 1);
    rows.push({
      row,
      name: String(record[nameAt] ?? '').trim(),
      phone: String(record[phoneAt] ?? '').trim(),
      groups: groupAt >= 0 ? String(record[groupAt] ?? '').split('|').map((g) => g.trim()).filter(Boolean) : [],
      note: noteAt >= 0 ? String(record[noteAt] ?? '').trim() : null,
    });
  });
  return { rows, errors };
}

// The text of a CSV file: UTF-8 when its bytes are valid UTF-8, otherwise Windows-1256,
// the code page older Persian spreadsheets save in. Returns {text, encoding}.
export function decodeCsv(bytes) {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), encoding: 'UTF-8' };
  } catch {
    return { text: new TextDecoder('windows-1256').decode(bytes), encoding: 'Windows-1256' };
  }
}
