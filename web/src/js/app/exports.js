// Contacts and history as JSON, CSV, XLSX and ZIP bytes, and the base64 form that the
// shell's "savefile" command takes.
import Papa from 'papaparse';
import { zipSync, strToU8 } from 'fflate';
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

// The whole desk in one archive: what the backup and the ZIP export write.
export function toZip(snapshot) {
  const contacts = contactRows(snapshot.contacts, snapshot.groups);
  const messages = messageRows(snapshot.messages);
  return zipSync({
    'manifest.json': strToU8(toJson({ app: 'quorin-sms', schemaVersion: snapshot.schemaVersion, exportedAt: snapshot.exportedAt })),
    'contacts.json': strToU8(toJson(snapshot.contacts)),
    'groups.json': strToU8(toJson(snapshot.groups)),
    'messages.json': strToU8(toJson(snapshot.messages)),
    'contacts.csv': strToU8(toCsv(contacts, CONTACT_COLUMNS)),
    'messages.csv': strToU8(toCsv(messages, MESSAGE_COLUMNS)),
  }, { level: 6 });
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

// Builds the bytes of one export. what: 'contacts' | 'history'; kind: json | csv | xlsx | zip.
export async function buildExport(what, kind, snapshot) {
  const isContacts = what === 'contacts';
  const rows = isContacts ? contactRows(snapshot.contacts, snapshot.groups) : messageRows(snapshot.messages);
  const columns = isContacts ? CONTACT_COLUMNS : MESSAGE_COLUMNS;
  if (kind === 'json') {
    const value = isContacts ? { contacts: snapshot.contacts, groups: snapshot.groups } : { messages: snapshot.messages };
    return textToBytes(toJson(value));
  }
  if (kind === 'csv') return textToBytes(toCsv(rows, columns));
  // Excel reserves the sheet name "History".
  if (kind === 'xlsx') return toXlsx(rows, columns, isContacts ? 'Contacts' : 'Messages');
  return toZip(snapshot);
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
    });
  });
  return { rows, errors };
}
