// Texts of the desk in Persian (the default, right to left) and English (left to right).

const fa = {
  appName: 'میز پیامک',
  dashboard: 'داشبورد', contacts: 'مخاطبان', compose: 'ارسال پیامک', history: 'تاریخچه', settings: 'تنظیمات',
  about: 'درباره', exit: 'خروج', language: 'English', darkMode: 'حالت تاریک', lightMode: 'حالت روشن',
  demoBanner: 'داده‌های نمونه نمایش داده می‌شوند.', removeDemo: 'حذف داده‌های نمونه', demo: 'نمونه',
  demoRemoved: '{n} رکورد نمونه حذف شد.',
  statContacts: 'مخاطبان', statToday: 'پیامک‌های امروز', statRatio: 'نرخ تحویل', statFailed: 'ناموفق',
  chartPerDay: 'پیامک در روز (۱۴ روز اخیر)', chartRatio: 'وضعیت تحویل',
  delivered: 'تحویل شد', sent: 'ارسال شد', queued: 'در صف', failed: 'ناموفق', pending: 'در انتظار',
  search: 'جستجو…', allGroups: 'همهٔ گروه‌ها', name: 'نام', phone: 'شماره', groups: 'گروه‌ها', actions: '',
  add: 'افزودن', save: 'ذخیره', cancel: 'انصراف', edit: 'ویرایش', delete: 'حذف', newContact: 'مخاطب جدید',
  editContact: 'ویرایش مخاطب', confirmDelete: '«{name}» حذف شود؟', noContacts: 'مخاطبی نیست.',
  groupName: 'نام گروه', addGroup: 'گروه جدید', importCsv: 'ورود از CSV', importDone: '{n} مخاطب وارد شد.',
  importBad: '{n} سطر وارد نشد:', rowError: 'سطر {row}: {reason}',
  errEmptyName: 'نام خالی است', errInvalidPhone: 'شمارهٔ نامعتبر «{value}»', errDuplicate: 'شمارهٔ تکراری {value}',
  export: 'خروجی', exportJson: 'JSON', exportCsv: 'CSV', exportXlsx: 'Excel', exportZip: 'ZIP',
  saved: 'ذخیره شد: {name}', notSaved: 'فایل ذخیره نشد.', noShell: 'این کار فقط درون برنامه ممکن است.',
  to: 'گیرندگان', toHint: 'شماره‌ها را با ویرگول یا خط جدید جدا کنید', text: 'متن پیامک', send: 'ارسال',
  orGroups: 'یا گروه‌ها:', counter: '{chars} نویسه · {parts} پیامک · {encoding} ({single}/{multi}) · {remaining} باقی‌مانده',
  errNoRecipients: 'گیرنده‌ای انتخاب نشده است.', errBadNumbers: 'شماره‌های نامعتبر: {list}', errEmptyText: 'متن پیامک خالی است.',
  errTooLong: 'متن بیش از {max} پیامک است.', errNoKey: 'کلید API درگاه در تنظیمات وارد نشده است.',
  sending: 'در حال ارسال {done} از {total}…', stop: 'توقف', sendDone: '{sent} ارسال شد، {failed} ناموفق.',
  sendStopped: 'ارسال متوقف شد؛ {skipped} پیامک ارسال نشد.',
  errUnreachable: 'درگاه پیامک در دسترس نیست (اتصال، گواهی TLS یا نشانی مجاز نیست).',
  errUnauthorized: 'کلید API توسط درگاه پذیرفته نشد (401). کلید را در تنظیمات بررسی کنید.',
  errServer: 'خطای سرور درگاه ({status}). کمی بعد دوباره تلاش کنید.', errRateLimited: 'درگاه درخواست‌ها را محدود کرده است (429).',
  errRejected: 'درگاه پیام را نپذیرفت ({status}) {message}', errBadAnswer: 'پاسخ درگاه قابل خواندن نبود.',
  date: 'زمان', status: 'وضعیت', allStatuses: 'همهٔ وضعیت‌ها', receipt: 'رسید', resend: 'ارسال دوباره',
  refreshStatus: 'به‌روزرسانی وضعیت تحویل', statusUpdated: 'وضعیت {n} پیامک به‌روز شد.', noMessages: 'پیامی نیست.',
  general: 'عمومی', systemNumber: 'شمارهٔ سیستم', gateway: 'درگاه پیامک', apiKey: 'کلید API', apiKeyStored: 'کلید ذخیره‌شده: …{tail}',
  apiKeyNone: 'کلیدی ذخیره نشده است', gatewayUrl: 'نشانی API (خالی: پیش‌فرض)', rate: 'پیامک در ثانیه (ارسال گروهی)',
  printer: 'چاپگر حرارتی', thermalWidth: 'عرض کاغذ (mm)', thermalPaddingTop: 'فاصلهٔ بالا (mm)', thermalPaddingRight: 'فاصلهٔ راست (mm)',
  testReceipt: 'چاپ رسید آزمایشی', backup: 'پشتیبان‌گیری', backupFolder: 'پوشهٔ فایل پشتیبان (مثلاً %USERPROFILE%/Documents)',
  autobackupOn: 'پشتیبان خودکار هنگام خروج', backupNow: 'تهیهٔ پشتیبان ZIP', lastBackup: 'آخرین پشتیبان: {path} ({size} بایت)',
  shell: 'برنامه', shellSettings: 'تنظیمات پنجره', maximize: 'بزرگ‌کردن پنجره', restart: 'راه‌اندازی دوباره',
  dateTime: 'تاریخ و ساعت سیستم', adminPage: 'صفحهٔ مدیر', settingsSaved: 'تنظیمات ذخیره شد.',
  exitConfirmNoFolder: 'پوشهٔ پشتیبان تعیین نشده است. بدون پشتیبان خارج می‌شوید؟',
  exitBackupFailed: 'پشتیبان ذخیره نشد. بدون پشتیبان خارج می‌شوید؟',
  aboutTitle: 'درباره میز پیامک', version: 'نسخه', program: 'برنامه', bridge: 'پل برنامه',
  bridgeOk: 'متصل، نشست تأیید شد', bridgeNoToken: 'متصل، نشست تأیید نشد', bridgeNone: 'بیرون از برنامه (بدون پل)',
  close: 'بستن', receiptTitle: 'رسید پیامک', receiptTo: 'گیرنده', receiptStatus: 'وضعیت', receiptSystem: 'سیستم',
  themeLabel: 'پوسته',
};

const en = {
  appName: 'SMS Desk',
  dashboard: 'Dashboard', contacts: 'Contacts', compose: 'Compose', history: 'History', settings: 'Settings',
  about: 'About', exit: 'Exit', language: 'فارسی', darkMode: 'Dark mode', lightMode: 'Light mode',
  demoBanner: 'Demo data is shown.', removeDemo: 'Remove demo data', demo: 'demo', demoRemoved: '{n} demo records removed.',
  statContacts: 'Contacts', statToday: 'Messages today', statRatio: 'Delivery ratio', statFailed: 'Failed',
  chartPerDay: 'Messages per day (last 14 days)', chartRatio: 'Delivery state',
  delivered: 'Delivered', sent: 'Sent', queued: 'Queued', failed: 'Failed', pending: 'Pending',
  search: 'Search…', allGroups: 'All groups', name: 'Name', phone: 'Phone', groups: 'Groups', actions: '',
  add: 'Add', save: 'Save', cancel: 'Cancel', edit: 'Edit', delete: 'Delete', newContact: 'New contact',
  editContact: 'Edit contact', confirmDelete: 'Delete “{name}”?', noContacts: 'No contacts.',
  groupName: 'Group name', addGroup: 'New group', importCsv: 'Import CSV', importDone: '{n} contacts imported.',
  importBad: '{n} rows were not imported:', rowError: 'Row {row}: {reason}',
  errEmptyName: 'the name is empty', errInvalidPhone: 'invalid number “{value}”', errDuplicate: 'duplicate number {value}',
  export: 'Export', exportJson: 'JSON', exportCsv: 'CSV', exportXlsx: 'Excel', exportZip: 'ZIP',
  saved: 'Saved: {name}', notSaved: 'The file was not saved.', noShell: 'Only possible inside the program.',
  to: 'Recipients', toHint: 'Separate numbers with commas or new lines', text: 'Message', send: 'Send',
  orGroups: 'or groups:', counter: '{chars} characters · {parts} parts · {encoding} ({single}/{multi}) · {remaining} left',
  errNoRecipients: 'No recipient chosen.', errBadNumbers: 'Invalid numbers: {list}', errEmptyText: 'The message is empty.',
  errTooLong: 'The message is longer than {max} parts.', errNoKey: 'No gateway API key in the settings.',
  sending: 'Sending {done} of {total}…', stop: 'Stop', sendDone: '{sent} sent, {failed} failed.',
  sendStopped: 'Sending stopped; {skipped} messages were not sent.',
  errUnreachable: 'The SMS gateway cannot be reached (connection, TLS certificate, or address not allowed).',
  errUnauthorized: 'The gateway rejected the API key (401). Check the key in the settings.',
  errServer: 'Gateway server error ({status}). Try again later.', errRateLimited: 'The gateway is limiting requests (429).',
  errRejected: 'The gateway refused the message ({status}) {message}', errBadAnswer: 'The gateway’s answer could not be read.',
  date: 'Time', status: 'Status', allStatuses: 'All states', receipt: 'Receipt', resend: 'Resend',
  refreshStatus: 'Refresh delivery state', statusUpdated: '{n} messages updated.', noMessages: 'No messages.',
  general: 'General', systemNumber: 'System number', gateway: 'SMS gateway', apiKey: 'API key', apiKeyStored: 'Stored key: …{tail}',
  apiKeyNone: 'No key stored', gatewayUrl: 'API address (empty: built-in)', rate: 'Messages per second (bulk)',
  printer: 'Thermal printer', thermalWidth: 'Paper width (mm)', thermalPaddingTop: 'Top padding (mm)', thermalPaddingRight: 'Right padding (mm)',
  testReceipt: 'Print a test receipt', backup: 'Backup', backupFolder: 'Backup file folder (e.g. %USERPROFILE%/Documents)',
  autobackupOn: 'Automatic backup on exit', backupNow: 'Make a ZIP backup', lastBackup: 'Last backup: {path} ({size} bytes)',
  shell: 'Program', shellSettings: 'Window settings', maximize: 'Maximise window', restart: 'Restart',
  dateTime: 'System date and time', adminPage: 'Administrator page', settingsSaved: 'Settings saved.',
  exitConfirmNoFolder: 'No backup folder is set. Exit without a backup?',
  exitBackupFailed: 'The backup was not saved. Exit without a backup?',
  aboutTitle: 'About SMS Desk', version: 'Version', program: 'Program', bridge: 'Bridge',
  bridgeOk: 'connected, session confirmed', bridgeNoToken: 'connected, session not confirmed', bridgeNone: 'outside the program (no bridge)',
  close: 'Close', receiptTitle: 'SMS receipt', receiptTo: 'To', receiptStatus: 'State', receiptSystem: 'System',
  themeLabel: 'Theme',
};

export const LANGUAGES = { fa, en };
let current = 'fa';

export function setLanguage(language) {
  current = language === 'en' ? 'en' : 'fa';
  document.documentElement.lang = current;
  document.documentElement.dir = current === 'en' ? 'ltr' : 'rtl';
}

export function language() {
  return current;
}

export function t(key, values = {}) {
  const text = LANGUAGES[current][key] ?? LANGUAGES.fa[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name) => formatValue(values[name]));
}

function formatValue(value) {
  if (typeof value === 'number') return formatNumber(value);
  return value == null ? '' : String(value);
}

// Building a formatter is slow next to using one, so each is made once per language.
const formatters = new Map();
function formatter(kind, make) {
  const key = `${current}:${kind}`;
  if (!formatters.has(key)) formatters.set(key, make(current === 'fa'));
  return formatters.get(key);
}

export function formatNumber(value) {
  return formatter('number', (fa) => new Intl.NumberFormat(fa ? 'fa-IR' : 'en-US')).format(value);
}

export function formatDate(time) {
  const options = { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' };
  return formatter('date', (fa) => new Intl.DateTimeFormat(fa ? 'fa-IR' : 'en-GB', options)).format(new Date(time));
}

export function formatDay(time) {
  return formatter('day', (fa) => new Intl.DateTimeFormat(fa ? 'fa-IR' : 'en-GB', { month: 'short', day: 'numeric' })).format(new Date(time));
}
