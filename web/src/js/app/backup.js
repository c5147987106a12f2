// The full backup: the archive saved through the shell and handed to its backup
// folder, from the settings and when the desk is left.
import { h, toast, ask, choose, isolate } from './dom.js';
import { t, formatDate } from './i18n.js';
import * as files from './exports.js';
import { WEEK } from '../shared/dates.js';
import { bridge, db, state, run, setting, storeSetting } from './context.js';
import { mayLeave } from './nav.js';
import { loadTemplates, loadOptOut } from './lists.js';

// The shell copies an archive that is already on disk into its own backup folder. So
// the desk first writes its ZIP through the save dialog, suggested under the backup
// folder (the dialog starts there), and names it in "autobackup" only when it was
// saved there under the suggested name: the shell answers with the file name alone,
// so a file saved under another name may be in another folder, and it is then
// recorded as saved but not handed to the shell (no copy, no size warning).
function joinPath(folder, name) {
  return `${folder.replace(/[\\/]+$/, '')}/${name}`;
}

// The settings that a backup carries (the API key is not written into files).
const BACKUP_SETTINGS = ['uiLang', 'DarkMode', 'SystemNumber', 'smsGatewayUrl', 'smsRate', 'thermalWidth', 'thermalPaddingTop',
  'thermalPaddingRight', 'backupFolder', 'autobackup', 'statusRefreshSeconds'];

// The records are read in batches of this many while the archive is written: each
// batch is live while it is turned into text, and the engine's collector keeps what
// was live at one of its quick collections until its next full one.
const BATCH = 1000;

async function archiveParts() {
  const [groups, templates, optOut] = await Promise.all([db.listGroups(), loadTemplates(), loadOptOut()]);
  const settings = Object.fromEntries(BACKUP_SETTINGS.map((name) => [name, setting(name)]).filter(([, value]) => value !== ''));
  settings.templates = templates;
  settings.optOut = [...optOut];
  return {
    eachContactBatch: (visit) => db.eachBatch('contacts', BATCH, visit),
    groups: groups.sort((a, b) => a.id - b.id),
    settings,
    schemaVersion: db.DB_VERSION,
    eachMessageBatch: (visit) => db.eachBatch('messages', BATCH, visit),
  };
}

// The whole archive as a Blob, for a test or a look at it; the backup itself is
// written in pieces.
async function backupArchive() {
  return files.backupZip(await archiveParts());
}

// The banner of the frame that follows a backup being written: the desk stays usable.
function showProgress(written, total) {
  const banner = document.getElementById('backup-banner');
  if (!banner) return;
  banner.hidden = written === null;
  if (written === null) return;
  const percent = total ? Math.min(100, Math.floor((written / total) * 100)) : 0;
  banner.dataset.percent = String(percent);
  banner.replaceChildren(h('progress', { max: 100, value: percent }), ' ', t('backupProgress', { percent }));
}

let writing = null; // the backup being written

// Writes the archive through the save dialog, a piece at a time: the dialog is asked
// first, then the archive is made and handed over as it grows, its progress in the
// frame. Resolves {ok, path, size, name, inFolder}; a second call while one runs
// gets the first one's outcome. With `elsewhere` the dialog suggests no folder and
// the archive is not one the shell is handed.
function saveBackupZip({ elsewhere = false } = {}) {
  writing = writing ?? writeBackup(elsewhere).finally(() => {
    writing = null;
    showProgress(null);
  });
  return writing;
}

async function writeBackup(elsewhere) {
  const folder = elsewhere ? '' : setting('backupFolder');
  const name = `quorin-backup-${new Date().toISOString().slice(0, 10)}.zip`;
  const begun = await bridge.beginSave(folder ? joinPath(folder, name) : name);
  if (!begun.ok) return { ok: false };
  performance.mark('quorin-backup-chosen');
  // Each message is written twice, into messages.json and into messages.csv.
  const total = 2 * Object.values((await db.storedCounts()).states).reduce((a, b) => a + b, 0);
  showProgress(0, total);
  let size;
  try {
    size = await files.writeBackupZip({
      ...(await archiveParts()),
      onMessages: (written) => showProgress(written, total),
      write: async (piece) => {
        if (!(await bridge.saveChunk(files.bytesToBase64(piece)))) throw new Error('the shell did not write the backup');
      },
    });
  } catch (error) {
    console.error('backup not written', error);
    await bridge.endSave(false);
    return { ok: false };
  }
  const saved = await bridge.endSave(true);
  performance.mark('quorin-backup-written');
  if (!saved.ok) return { ok: false };
  const inFolder = Boolean(folder) && saved.name === name;
  const path = inFolder ? joinPath(folder, saved.name) : saved.name;
  storeSetting('lastBackupAt', String(Date.now()));
  storeSetting('lastBackupName', saved.name);
  if (inFolder) {
    storeSetting('lastBackupPath', path);
    storeSetting('lastBackupSize', String(size));
  }
  return { ok: true, path, size, name: saved.name, inFolder };
}

function lastBackupLine() {
  const at = Number(setting('lastBackupAt', '0'));
  if (!at) return h('p', { id: 'last-backup', class: 'hint' }, t('lastBackupNever'));
  return h('p', { id: 'last-backup', class: 'hint', dataset: { at: String(at) } },
    t('lastBackup', { date: formatDate(at), name: setting('lastBackupName', '') }));
}

function backupWarning() {
  const at = Number(setting('lastBackupAt', '0'));
  if (at && Date.now() - at <= WEEK) return null;
  if (!at && state.demoWriting) return null;
  return h('p', { id: 'backup-old', class: 'banner', role: 'status' }, at ? t('backupOld', { date: formatDate(at) }) : t('backupNone'));
}

let backupSent = false; // the shell was told about the backup of this visit
const autobackupOn = () => setting('autobackup') !== 'cancel';

// Hands an archive saved in the backup folder to the shell, which copies it into its
// own; the shell's answer {ok, text}, or null when nothing was handed over or the
// shell did not answer.
async function handToShell(result) {
  if (!result.inFolder || !autobackupOn()) return null;
  return bridge.handBackup(result.path, result.size);
}

// The shell could not copy the archive: why, and what to do next. Resolves the chosen
// value: 'retry', 'saveAs' or one of the caller's `more` choices.
function askAfterFailedCopy(result, reason, more) {
  const why = h('span', { class: 'reason', dir: 'auto' }, t('backupReason', { reason: isolate(reason) }));
  return choose([t('backupCopyFailed', { name: isolate(result.name) }), ' ', t('backupCopyNext')], [
    { id: 'backup-retry', label: t('backupRetry'), value: 'retry' },
    { id: 'backup-save-as', label: t('backupSaveElsewhere'), value: 'saveAs' },
    ...more,
  ], { details: [why] });
}

// Hands the archive to the shell until it is copied, another copy is saved through the
// save dialog, or the user chooses one of `more`: 'done', 'saved' or that choice.
async function copyIntoShell(result, more) {
  let answer = await handToShell(result);
  while (answer && !answer.ok) {
    const choice = await askAfterFailedCopy(result, answer.text, more);
    if (choice === 'retry') {
      answer = await handToShell(result);
    } else if (choice === 'saveAs') {
      const saved = await saveBackupZip({ elsewhere: true });
      if (saved.ok) {
        toast(t('saved', { name: saved.name }));
        return 'saved';
      }
      toast(t('notSaved'), 'error');
    } else {
      return choice;
    }
  }
  return 'done';
}

async function backupNow() {
  if (!bridge.available()) return toast(t('noShell'), 'error');
  const result = await saveBackupZip();
  if (!result.ok) return toast(t('notSaved'), 'error');
  const outcome = await copyIntoShell(result, [{ id: 'backup-close', label: t('close'), value: 'close' }]);
  if (outcome === 'done') {
    toast(result.inFolder ? t('savedIn', { name: isolate(result.name), folder: isolate(setting('backupFolder')) }) : t('saved', { name: result.name }));
  }
  // The backup lines change in place: the rest of the screen may hold unsaved edits.
  document.getElementById('last-backup')?.replaceWith(lastBackupLine());
  document.getElementById('backup-old')?.remove();
  return result;
}

async function exitApp() {
  if (!(await mayLeave())) return;
  if (run.active && !(await ask(t('exitWhileSending'), t('exit'), t('cancel')))) return;
  if (bridge.available() && autobackupOn()) {
    if (!setting('backupFolder')) {
      if (!(await ask(t('exitConfirmNoFolder'), t('exit'), t('cancel')))) return;
    } else {
      const result = await saveBackupZip();
      if (result.ok) {
        const stayOrExit = [{ id: 'backup-exit', label: t('exitAnyway'), value: 'exit' }, { id: 'backup-stay', label: t('stay'), value: 'stay' }];
        if ((await copyIntoShell(result, stayOrExit)) === 'stay') return;
      } else if (!(await ask(t('exitBackupFailed'), t('exit'), t('cancel')))) return;
    }
  }
  backupSent = true;
  bridge.end();
}

// Closing the window without the Exit button: the last archive saved in the backup
// folder is named again.
function backupOnLeave() {
  if (backupSent || !autobackupOn()) return;
  const path = setting('lastBackupPath');
  const size = setting('lastBackupSize');
  if (path && size) bridge.autobackup(path, size);
  backupSent = true;
}

export { BACKUP_SETTINGS, saveBackupZip as saveBackup, backupArchive, lastBackupLine, backupWarning, backupNow, exitApp, backupOnLeave };
