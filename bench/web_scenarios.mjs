// Page functions of the web benchmark: each runs inside the desk (in either engine,
// see web_engines.mjs), so each is self-contained and takes and gives JSON only.

// The time from the desk's start mark (just before its "load" call) to its mark of
// the first frame that shows the first screen, once that frame has been painted.
export async function paintAfterLoad() {
  const mark = (name) => performance.getEntriesByName(name)[0]?.startTime;
  const until = performance.now() + 120000;
  while (mark('quorin-painted') === undefined) {
    if (performance.now() > until) throw new Error('the first screen was not painted');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const steps = performance.getEntriesByType('mark').map((m) => `${m.name.replace('quorin-', '')} ${(m.startTime - mark('quorin-start')).toFixed(0)}`);
  return { ms: mark('quorin-painted') - mark('quorin-start'), steps: steps.join(', '), screen: document.getElementById('view')?.dataset.screen };
}

// Adds `count` records of one kind, numbered from `from`, spread over `spanMs` before
// `now`: contacts "0912" + 7 digits, messages to contact (i mod contacts).
export async function fillBatch(kind, from, count, contacts, messages, spanMs, now) {
  const { db } = window.Quorin;
  if (from === 0 && kind === 'contacts') await db.removeDemoData();
  const states = ['delivered', 'delivered', 'delivered', 'sent', 'queued', 'failed'];
  const phone = (i) => `0912${String(i).padStart(7, '0')}`;
  const records = Array.from({ length: count }, (_, j) => {
    const i = from + j;
    if (kind === 'contacts') return { name: `مشتری ${i}`, phone: phone(i), groupIds: [], note: '', createdAt: now };
    const to = i % contacts;
    return {
      phone: phone(to), name: `مشتری ${to}`, text: `سفارش ${i} آماده است.`, status: states[i % states.length], gatewayId: `gw-${i}`,
      clientRef: `r-${i}`, createdAt: now - Math.floor(((messages - 1 - i) / messages) * spanMs), parts: 1, encoding: 'UCS-2',
    };
  });
  await db.addMany(kind, records);
}

// The first history page: from the call to the screen drawn, the store open.
export async function historyPage() {
  await window.Quorin.db.open();
  const started = performance.now();
  await window.Quorin.app.show('history');
  const ms = performance.now() - started;
  const rows = document.querySelectorAll('#history-table tbody tr').length;
  await window.Quorin.app.show('dashboard');
  if (!rows) throw new Error('no history rows');
  return { ms, rows };
}

// A search in the history as typed: from the input event to the rows shown for it.
export async function historySearch(needle) {
  await window.Quorin.app.show('history');
  const input = document.getElementById('history-search');
  const table = document.getElementById('history-table');
  const started = performance.now();
  input.value = needle;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  const until = started + 600000;
  while (!String(table.dataset.query ?? '').endsWith(`|${window.Quorin.app.normalizeSearch(needle)}`)) {
    if (performance.now() > until) throw new Error('the search did not finish');
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const ms = performance.now() - started;
  const rows = table.querySelectorAll('tbody tr').length;
  await window.Quorin.app.show('dashboard');
  return { ms, rows };
}

// Imports `count` new contacts from CSV text as a file of the user's would hold them.
export async function csvImport(count, first) {
  const lines = ['name,phone,groups,note'];
  for (let i = 0; i < count; i += 1) lines.push(`وارد ${first + i},0935${String(first + i).padStart(7, '0')},,`);
  const text = lines.join('\r\n');
  let progressShown = 0;
  const started = performance.now();
  const report = await window.Quorin.app.importContactsText(text, { onProgress: () => { progressShown += 1; } });
  return { ms: performance.now() - started, added: report.added, errors: report.errors.length, progressShown };
}

// Starts the full backup as the settings' button does; window.benchBackup settles
// with what it did.
export async function startBackup() {
  window.benchBackup = window.Quorin.app.saveBackup().then(
    (result) => ({ ...result, marks: performance.getEntriesByType('mark').filter((m) => m.name.startsWith('quorin-backup')).map((m) => [m.name, m.startTime]) }),
    (error) => ({ error: String(error) }));
  window.benchBackupStarted = performance.now();
  return true;
}

// The backup started by startBackup: its time from the save dialog's answer (or from
// the start when it was answered at once) to the archive written, and its size.
export async function finishBackup() {
  const result = await window.benchBackup;
  if (result.error) throw new Error(result.error);
  const mark = (name) => result.marks.filter(([n]) => n === name).pop()?.[1];
  const from = mark('quorin-backup-chosen') ?? window.benchBackupStarted;
  const to = mark('quorin-backup-written') ?? performance.now();
  return { ms: to - from, size: result.size, ok: result.ok, name: result.name };
}

// The archive built without saving it (the desk's own backupArchive).
export async function buildArchive() {
  const started = performance.now();
  const archive = await window.Quorin.app.backupArchive();
  return { ms: performance.now() - started, size: archive.size };
}

// The search index built afresh from every message, as for a store upgraded from the
// schema before it (in the background; searches read the messages meanwhile).
export async function rebuildSearchIndex() {
  const { db } = window.Quorin;
  const state = await db.getMeta('searchIndex');
  await db.setMeta('searchIndex', { ...state, ready: false, next: 0 });
  const started = performance.now();
  await db.buildSearchIndex();
  const ms = performance.now() - started;
  if (!(await db.searchIndexState()).ready) throw new Error('the index was not built');
  return { ms };
}
