// Contacts and history as JSON, CSV, XLSX and ZIP bytes, and the base64 form that the
// shell's "savefile" command takes.
import Papa from 'papaparse';
import { zipSync, unzipSync, strToU8, strFromU8, Zip, ZipDeflate } from 'fflate';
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

export function toCsv(rows, columns) {
  // A byte order mark lets spreadsheet programs read the Persian text as UTF-8.
  return `\ufeff${Papa.unparse({ fields: columns, data: rows.map((r) => columns.map((c) => r[c])) }, { escapeFormulae: FORMULA_START, newline: '\r\n' })}`;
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

// The full backup: every store and the desk's settings. The messages are read and
// compressed a batch at a time (`eachBatch(visit)` hands over the batches), so only
// the compressed archive grows with the history.
export async function backupZip({ contacts, groups, settings, schemaVersion, eachMessageBatch }) {
  const chunks = [];
  const zip = new Zip((error, data) => {
    if (error) throw error;
    chunks.push(data);
  });
  const whole = (name, text) => {
    const file = new ZipDeflate(name, { level: 6 });
    zip.add(file);
    file.push(strToU8(text), true);
  };
  const exportedAt = new Date().toISOString();
  whole('manifest.json', toJson({ app: 'quorin-sms', part: 'backup', schemaVersion, exportedAt }));
  whole('contacts.json', toJson(contacts));
  whole('groups.json', toJson(groups));
  whole('settings.json', toJson(settings));
  whole('contacts.csv', toCsv(contactRows(contacts, groups), CONTACT_COLUMNS));
  // One file at a time (the archive writes its files in turn), so the messages are
  // read twice.
  const json = new ZipDeflate('messages.json', { level: 6 });
  zip.add(json);
  json.push(strToU8('['), false);
  let first = true;
  await eachMessageBatch((batch) => {
    json.push(strToU8(`${first ? '' : ','}\n${batch.map((m) => JSON.stringify(m)).join(',\n')}`), false);
    first = false;
  });
  json.push(strToU8('\n]'), true);
  const csv = new ZipDeflate('messages.csv', { level: 6 });
  zip.add(csv);
  csv.push(strToU8(`\ufeff${MESSAGE_COLUMNS.join(',')}`), false);
  await eachMessageBatch((batch) => {
    const rows = messageRows(batch);
    csv.push(strToU8(`\r\n${Papa.unparse({ fields: MESSAGE_COLUMNS, data: rows.map((r) => MESSAGE_COLUMNS.map((c) => r[c])) }, { header: false, escapeFormulae: FORMULA_START, newline: '\r\n' })}`), false);
  });
  csv.push(new Uint8Array(0), true);
  zip.end();
  const size = chunks.reduce((n, c) => n + c.length, 0);
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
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
