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
  groupName: 'نام گروه', addGroup: 'گروه جدید', importCsv: 'ورود از CSV', importDone: '{n} مخاطب وارد شد.', importProgress: '{done} از {total} سطر ذخیره شد…', backupProgress: 'پشتیبان نوشته می‌شود: {percent}٪ — می‌توانید به کار ادامه دهید.',
  importBad: '{n} سطر وارد نشد:', rowError: 'سطر {row}: {reason}',
  errEmptyName: 'نام خالی است', errInvalidPhone: 'شمارهٔ نامعتبر «{value}»', errDuplicate: 'شمارهٔ تکراری {value}',
  export: 'خروجی', exportJson: 'JSON', exportCsv: 'CSV', exportXlsx: 'Excel', exportZip: 'ZIP',
  saved: 'ذخیره شد: {name}', notSaved: 'فایل ذخیره نشد.', noShell: 'این کار فقط درون برنامه ممکن است.',
  to: 'گیرندگان', toHint: 'شماره‌ها را با ویرگول یا خط جدید جدا کنید', text: 'متن پیامک', send: 'ارسال',
  orGroups: 'یا گروه‌ها:',
  counterChars: '{n} نویسه', counterUnits: '{n} واحد', counterParts: '{n} بخش', counterLeft: '{n} واحد تا پایان این بخش',
  counterLatin: 'فقط حروف لاتین: {single} نویسه در هر بخش ({multi} وقتی پیام چندبخشی است).',
  counterWide: 'حروف فارسی: {single} نویسه در هر بخش ({multi} وقتی پیام چندبخشی است)؛ هر شکلک دو واحد است.',
  errNoRecipients: 'گیرنده‌ای انتخاب نشده است.', errBadNumbers: 'شماره‌های نامعتبر: {list}', errEmptyText: 'متن پیامک خالی است.',
  errTooLong: 'متن بیش از {max} پیامک است.', errNoKey: 'کلید API درگاه وارد نشده است — آن را در «تنظیمات» بخش «درگاه پیامک» وارد کنید.',
  stop: 'توقف', sendDone: '{sent} ارسال شد، {failed} ناموفق.',
  sendStopped: 'ارسال متوقف شد؛ {skipped} پیامک ارسال نشد.',
  errUnreachable: 'اتصال به سرویس پیامک برقرار نشد — اینترنت و نشانی درگاه را در «تنظیمات» بررسی کنید.',
  errUnauthorized: 'سرویس پیامک کلید API را نپذیرفت — کلید را در «تنظیمات» بررسی و دوباره وارد کنید.',
  errServer: 'سرویس پیامک اکنون خطا می‌دهد (کد {status}) — چند دقیقهٔ دیگر دوباره ارسال کنید.', errRateLimited: 'سرویس پیامک خواسته آهسته‌تر بفرستیم — کمی بعد دوباره ارسال کنید یا «پیامک در ثانیه» را در «تنظیمات» کم کنید.',
  errRejected: 'سرویس پیامک این پیام را نپذیرفت (کد {status}) {message} — شماره و متن را بررسی کنید.', errBadAnswer: 'پاسخ سرویس پیامک خوانا نبود — نشانی درگاه را در «تنظیمات» بررسی کنید.',
  date: 'زمان', status: 'وضعیت', allStatuses: 'همهٔ وضعیت‌ها', receipt: 'رسید', resend: 'ارسال دوباره',
  refreshStatus: 'به‌روزرسانی وضعیت تحویل', statusUpdated: 'وضعیت {n} پیامک به‌روز شد.', noMessages: 'پیامی نیست.',
  general: 'عمومی', systemNumber: 'شمارهٔ سیستم', gateway: 'درگاه پیامک', apiKey: 'کلید API', apiKeyStored: 'کلید ذخیره‌شده: …{tail}',
  apiKeyNone: 'کلیدی ذخیره نشده است', gatewayUrl: 'نشانی API (خالی: پیش‌فرض)', rate: 'پیامک در ثانیه (ارسال گروهی)',
  printer: 'چاپگر حرارتی', thermalWidth: 'عرض کاغذ (mm)', thermalPaddingTop: 'فاصلهٔ بالا (mm)', thermalPaddingRight: 'فاصلهٔ راست (mm)',
  testReceipt: 'چاپ رسید آزمایشی', backup: 'پشتیبان‌گیری', backupFolder: 'پوشهٔ فایل پشتیبان (مثلاً {example})',
  autobackupOn: 'پشتیبان خودکار هنگام خروج', backupNow: 'پشتیبان کامل (ZIP)', lastBackup: 'آخرین پشتیبان: {date} ({name})',
  shell: 'برنامه', shellSettings: 'تنظیمات پنجره', maximize: 'بزرگ‌کردن پنجره', restart: 'راه‌اندازی دوباره',
  dateTime: 'تاریخ و ساعت سیستم', adminPage: 'صفحهٔ مدیر', settingsSaved: 'تنظیمات ذخیره شد.',
  exitConfirmNoFolder: 'پوشهٔ پشتیبان تعیین نشده است. بدون پشتیبان خارج می‌شوید؟',
  exitBackupFailed: 'پشتیبان ذخیره نشد. بدون پشتیبان خارج می‌شوید؟',
  backupCopyFailed: 'پشتیبان «{name}» ذخیره شد، اما برنامه نتوانست آن را در پوشهٔ پشتیبان خود رونوشت کند.',
  backupCopyNext: 'فضای دیسک را آزاد کنید یا پوشهٔ نام‌برده در زیر را نوشتنی کنید و دوباره تلاش کنید؛ یا پشتیبان را با پنجرهٔ ذخیره در جای دیگری ذخیره کنید.',
  backupReason: 'علت: {reason}', backupRetry: 'تلاش دوباره', backupSaveElsewhere: 'ذخیره در جای دیگر…', exitAnyway: 'خروج بدون رونوشت',
  aboutTitle: 'درباره میز پیامک', version: 'نسخه', program: 'برنامه', bridge: 'پل برنامه',
  bridgeOk: 'متصل، نشست تأیید شد', bridgeNoToken: 'متصل، نشست تأیید نشد', bridgeNone: 'بیرون از برنامه (بدون پل)',
  close: 'بستن', receiptTitle: 'رسید پیامک', receiptTo: 'گیرنده', receiptStatus: 'وضعیت', receiptSystem: 'سیستم',
  themeLabel: 'پوسته',
  sendingProgress: 'در حال ارسال {done} از {total}…', sending: 'در حال ارسال', unknown: 'نامعلوم', interrupted: 'نیمه‌کاره',
  sendingWait: 'درگاه خواسته صبر کنیم: {seconds} ثانیه… ({done} از {total})',
  sendStoppedUnreachable: 'ارسال متوقف شد: {n} بار پشت سر هم اتصال به سرویس پیامک برقرار نشد — اینترنت و نشانی درگاه را در «تنظیمات» بررسی کنید، سپس پیام‌های نیمه‌کاره را از «تاریخچه» دوباره ارسال کنید.',
  leftoverRun: 'ارسال قبلی نیمه‌کاره ماند: {interrupted} پیامک ارسال نشد، وضعیت {unknown} پیامک نامعلوم است. در تاریخچه می‌توانید دوباره ارسال کنید.',
  failTitle: 'داده‌های میز پیامک باز نشد', failNewer: 'داده‌ها با نسخهٔ جدیدتری از برنامه ذخیره شده‌اند. نسخهٔ جدیدتر را نصب کنید یا آنچه خوانده می‌شود را ذخیره کنید.',
  failQuota: 'فضای ذخیره‌سازی پر است. کمی فضای دیسک آزاد کنید و دوباره تلاش کنید.', failOther: 'پوشهٔ داده‌ها قابل باز کردن یا نوشتن نیست.',
  failExport: 'ذخیرهٔ داده‌های خواندنی (JSON)', failRetry: 'تلاش دوباره', failReset: 'شروع از نو',
  failResetConfirm: 'همهٔ داده‌های ذخیره‌شدهٔ این میز پاک می‌شود. پیش از آن داده‌های خواندنی را ذخیره کرده‌اید؟',
  systemNumberDefault: 'شمارهٔ سیستم هنوز «0» است؛ آن را در تنظیمات وارد کنید.',
  chartPerDaySummary: '{total} پیامک در ۱۴ روز؛ بیشترین در {day} ({n} پیامک).', chartEmpty: 'در ۱۴ روز اخیر پیامکی نیست.',
  confirmDeleteGroup: 'گروه «{name}» حذف شود؟ {n} مخاطب آن می‌مانند و فقط از گروه خارج می‌شوند.',
  importUpdate: 'به‌روزرسانی مخاطبان موجود', note: 'یادداشت', importUpdated: '{n} مخاطب به‌روز شد.', importEncoding: 'فایل با کدگذاری {encoding} خوانده شد.',
  templateChoose: 'الگوها…', templateName: 'نام الگو', templateSave: 'ذخیره به‌عنوان الگو', templateSaved: 'الگوی «{name}» ذخیره شد.',
  templateHint: '{name} با نام هر گیرنده جایگزین می‌شود',
  errAllOptedOut: 'همهٔ گیرندگان در فهرست لغو دریافت هستند.', optedOutLeft: '{n} شماره به‌خاطر لغو دریافت کنار گذاشته شد.',
  confirmRun: '{n} گیرنده × {parts} بخش: {total} پیامک ارسال شود؟', confirmResend: '{n} پیامک ({total} بخش) دوباره ارسال شود؟',
  fromDate: 'از تاریخ', toDate: 'تا تاریخ', more: 'بیشتر', resendAll: 'ارسال دوبارهٔ همهٔ ناموفق‌ها ({n})',
  optOut: 'لغو دریافت', optOutHint: 'این شماره‌ها هیچ پیامکی دریافت نمی‌کنند (هر شماره در یک خط)',
  restore: 'بازگردانی پشتیبان', restoreOpen: 'بازگردانی از پشتیبان…', lastBackupNever: 'هنوز پشتیبانی گرفته نشده است.',
  backupOld: 'آخرین پشتیبان ({date}) بیش از یک هفته پیش است.', backupNone: 'هنوز پشتیبانی گرفته نشده است؛ یک پشتیبان کامل تهیه کنید.',
  exitWhileSending: 'ارسال هنوز در جریان است. خروج کنید؟ پیام‌های ارسال‌نشده نیمه‌کاره می‌مانند.',
  restoreMissing: 'داده‌های شما اینجا دیده نمی‌شوند (نشانی یا درگاه برنامه عوض شده یا داده‌ها پاک شده‌اند). از آخرین پشتیبان بازگردانی کنید.',
  restoreHint: 'فایل ZIP پشتیبان یا JSON خروجی همین میز را انتخاب کنید. رکوردهای موجود نگه داشته می‌شوند: مخاطبان با شماره و پیام‌ها با شناسهٔ ارسالشان ادغام می‌شوند.',
  restoreChoose: 'فایل پشتیبان', restoreSkip: 'شروع بدون بازگردانی', restoreBad: '«{name}» فایل پشتیبان این میز نیست.',
  errNotReceived: 'سرویس پیامک این پیام را هرگز دریافت نکرد — می‌توانید دوباره ارسال کنید.', errInterrupted: 'ارسال پیش از رسیدن به این پیام قطع شد — می‌توانید دوباره ارسال کنید.', errUnknownState: 'پاسخی از سرویس پیامک نرسید؛ «به‌روزرسانی وضعیت تحویل» روشن می‌کند رسیده است یا نه.', attempts: '{n} بار ارسال شد',
  column_name: 'نام', column_phone: 'شماره', column_groups: 'گروه‌ها', column_note: 'یادداشت', column_createdAt: 'زمان', column_text: 'متن',
  column_status: 'وضعیت', column_parts: 'بخش‌ها', column_encoding: 'کدگذاری', column_gatewayId: 'شناسهٔ درگاه', column_error: 'خطا', column_utc: 'زمان (UTC)',
  languageLabel: 'زبان', noDataYet: 'هنوز داده‌ای نیست', versionLine: '{app}، نسخهٔ {ver}', savedIn: 'ذخیره شد: {name} در پوشهٔ {folder}',
  errMissingPhone: 'شماره وارد نشده است', selectAll: 'انتخاب همه', selected: '{n} مخاطب انتخاب شده', bulkAddGroup: 'افزودن به گروه', bulkRemoveGroup: 'خارج کردن از گروه',
  bulkDelete: 'حذف انتخاب‌شده‌ها', confirmDeleteMany: '{n} مخاطب حذف شوند؟', bulkAdded: '{n} مخاطب به گروه افزوده شد.', bulkRemoved: '{n} مخاطب از گروه خارج شد.', bulkDeleted: '{n} مخاطب حذف شد.',
  importIntoGroup: 'گروه مخاطبان واردشده', importNoGroup: 'واردشده‌ها بدون گروه',
  errRejectedPlain: 'سرویس پیامک این پیام را نپذیرفت — شماره و متن را بررسی کنید.',
  settingsUnsaved: 'تغییرهای تنظیمات ذخیره نشده‌اند. بدون ذخیره خارج می‌شوید؟', discardChanges: 'خروج بدون ذخیره', stay: 'ماندن',
  restoreDone: '«{name}» بازگردانی شد.', restoreSettings: '{n} تنظیم بازگردانی شد.', messages: 'پیامک‌ها', added: 'افزوده', updated: 'به‌روز', skipped: 'ردشده',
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
  groupName: 'Group name', addGroup: 'New group', importCsv: 'Import CSV', importDone: '{n} contacts imported.', importProgress: '{done} of {total} rows stored…', backupProgress: 'Writing the backup: {percent}% — you can go on working.',
  importBad: '{n} rows were not imported:', rowError: 'Row {row}: {reason}',
  errEmptyName: 'the name is empty', errInvalidPhone: 'invalid number “{value}”', errDuplicate: 'duplicate number {value}',
  export: 'Export', exportJson: 'JSON', exportCsv: 'CSV', exportXlsx: 'Excel', exportZip: 'ZIP',
  saved: 'Saved: {name}', notSaved: 'The file was not saved.', noShell: 'Only possible inside the program.',
  to: 'Recipients', toHint: 'Separate numbers with commas or new lines', text: 'Message', send: 'Send',
  orGroups: 'or groups:',
  counterChars: '{n} characters', counterCharsOne: '1 character', counterUnits: '{n} units', counterUnitsOne: '1 unit',
  counterParts: '{n} parts', counterPartsOne: '1 part', counterLeft: '{n} left in this part',
  counterLatin: 'Latin letters only: {single} per part ({multi} each when the message is split).',
  counterWide: 'Persian letters: {single} per part ({multi} each when the message is split); an emoji takes two units.',
  errNoRecipients: 'No recipient chosen.', errBadNumbers: 'Invalid numbers: {list}', errEmptyText: 'The message is empty.',
  errTooLong: 'The message is longer than {max} parts.', errNoKey: 'No API key for the SMS service — enter it in Settings under “SMS gateway”.',
  stop: 'Stop', sendDone: '{sent} sent, {failed} failed.',
  sendStopped: 'Sending stopped; {skipped} messages were not sent.',
  errUnreachable: 'No connection to the SMS service — check the internet and the gateway address in Settings.',
  errUnauthorized: 'The SMS service did not accept the API key — check it in Settings and enter it again.',
  errServer: 'The SMS service is having trouble (code {status}) — send again in a few minutes.', errRateLimited: 'The SMS service asked us to slow down — send again a little later, or lower “messages per second” in Settings.',
  errRejected: 'The SMS service refused this message (code {status}) {message} — check the number and the text.', errBadAnswer: 'The SMS service’s answer could not be read — check the gateway address in Settings.',
  date: 'Time', status: 'Status', allStatuses: 'All states', receipt: 'Receipt', resend: 'Resend',
  refreshStatus: 'Refresh delivery state', statusUpdated: '{n} messages updated.', noMessages: 'No messages.',
  general: 'General', systemNumber: 'System number', gateway: 'SMS gateway', apiKey: 'API key', apiKeyStored: 'Stored key: …{tail}',
  apiKeyNone: 'No key stored', gatewayUrl: 'API address (empty: built-in)', rate: 'Messages per second (bulk)',
  printer: 'Thermal printer', thermalWidth: 'Paper width (mm)', thermalPaddingTop: 'Top padding (mm)', thermalPaddingRight: 'Right padding (mm)',
  testReceipt: 'Print a test receipt', backup: 'Backup', backupFolder: 'Backup file folder (e.g. {example})',
  autobackupOn: 'Automatic backup on exit', backupNow: 'Full backup (ZIP)', lastBackup: 'Last backup: {date} ({name})',
  shell: 'Program', shellSettings: 'Window settings', maximize: 'Maximise window', restart: 'Restart',
  dateTime: 'System date and time', adminPage: 'Administrator page', settingsSaved: 'Settings saved.',
  exitConfirmNoFolder: 'No backup folder is set. Exit without a backup?',
  exitBackupFailed: 'The backup was not saved. Exit without a backup?',
  backupCopyFailed: 'The backup “{name}” was saved, but the program could not copy it into its own backup folder.',
  backupCopyNext: 'Free some disk space or make the folder named below writable, then try again; or save the backup elsewhere through the save dialog.',
  backupReason: 'Reason: {reason}', backupRetry: 'Try again', backupSaveElsewhere: 'Save elsewhere…', exitAnyway: 'Exit without the copy',
  aboutTitle: 'About SMS Desk', version: 'Version', program: 'Program', bridge: 'Bridge',
  bridgeOk: 'connected, session confirmed', bridgeNoToken: 'connected, session not confirmed', bridgeNone: 'outside the program (no bridge)',
  close: 'Close', receiptTitle: 'SMS receipt', receiptTo: 'To', receiptStatus: 'State', receiptSystem: 'System',
  themeLabel: 'Theme',
  sendingProgress: 'Sending {done} of {total}…', sending: 'Sending', unknown: 'Unknown', interrupted: 'Interrupted',
  sendingWait: 'The gateway asked us to wait: {seconds} s… ({done} of {total})',
  sendStoppedUnreachable: 'Sending stopped: {n} times in a row there was no connection to the SMS service — check the internet and the gateway address in Settings, then resend the interrupted messages from History.',
  leftoverRun: 'The last run did not finish: {interrupted} messages were not sent, {unknown} have an unknown state. The history offers to resend them.',
  failTitle: 'The desk’s data could not be opened', failNewer: 'The data was stored by a newer version of the program. Install the newer version, or save what can be read.',
  failQuota: 'The storage is full. Free some disk space and try again.', failOther: 'The data folder cannot be opened or written.',
  failExport: 'Save what can be read (JSON)', failRetry: 'Try again', failReset: 'Start over',
  failResetConfirm: 'All data stored by this desk will be deleted. Have you saved what can be read?',
  systemNumberDefault: 'The system number is still “0”; enter it in the settings.',
  chartPerDaySummary: '{total} messages in 14 days; most on {day} ({n}).', chartEmpty: 'No messages in the last 14 days.',
  confirmDeleteGroup: 'Delete the group “{name}”? Its {n} contacts stay and only leave the group.',
  importUpdate: 'Update existing contacts', note: 'Note', importUpdated: '{n} contacts updated.', importEncoding: 'The file was read as {encoding}.',
  templateChoose: 'Templates…', templateName: 'Template name', templateSave: 'Save as template', templateSaved: 'Template “{name}” saved.',
  templateHint: '{name} is replaced by each recipient’s name',
  errAllOptedOut: 'Every recipient is on the opt-out list.', optedOutLeft: '{n} numbers were left out (opted out).',
  confirmRun: 'Send to {n} recipients × {parts} parts: {total} messages?', confirmResend: 'Send {n} messages ({total} parts) again?',
  fromDate: 'From', toDate: 'To', more: 'More', resendAll: 'Resend all failed ({n})',
  optOut: 'Opt-out list', optOutHint: 'These numbers never get a message (one per line)',
  restore: 'Restore a backup', restoreOpen: 'Restore from a backup…', lastBackupNever: 'No backup made yet.',
  backupOld: 'The last backup ({date}) is more than a week old.', backupNone: 'No backup made yet; make a full backup.',
  exitWhileSending: 'A run is still sending. Exit anyway? Unsent messages stay interrupted.',
  restoreMissing: 'Your data is not here (the program’s address or port changed, or the data was cleared). Restore your last backup.',
  restoreHint: 'Choose the desk’s backup ZIP or one of its JSON exports. Existing records are kept: contacts are merged by number, messages by their sending reference.',
  restoreChoose: 'Backup file', restoreSkip: 'Start without restoring', restoreBad: '“{name}” is not a backup of this desk.',
  errNotReceived: 'The SMS service never received this message — you can resend it.', errInterrupted: 'Sending stopped before this message — you can resend it.', errUnknownState: 'No answer came from the SMS service; “Refresh delivery state” finds out whether it arrived.', attempts: 'sent {n} times',
  column_name: 'Name', column_phone: 'Phone', column_groups: 'Groups', column_note: 'Note', column_createdAt: 'Time', column_text: 'Text',
  column_status: 'Status', column_parts: 'Parts', column_encoding: 'Encoding', column_gatewayId: 'Gateway ID', column_error: 'Error', column_utc: 'Time (UTC)',
  languageLabel: 'Language', noDataYet: 'No data yet', versionLine: '{app}, version {ver}', savedIn: 'Saved: {name} in {folder}',
  errMissingPhone: 'the number is missing', selectAll: 'Select all', selected: '{n} selected', bulkAddGroup: 'Add to group', bulkRemoveGroup: 'Remove from group',
  bulkDelete: 'Delete selected', confirmDeleteMany: 'Delete {n} contacts?', bulkAdded: '{n} contacts added to the group.', bulkRemoved: '{n} contacts taken out of the group.', bulkDeleted: '{n} contacts deleted.',
  importIntoGroup: 'Group for imported contacts', importNoGroup: 'Imported: no group',
  errRejectedPlain: 'The SMS service refused this message — check the number and the text.',
  settingsUnsaved: 'The settings have changes that are not saved. Leave without saving?', discardChanges: 'Leave without saving', stay: 'Stay',
  restoreDone: '“{name}” restored.', restoreSettings: '{n} settings restored.', messages: 'Messages', added: 'Added', updated: 'Updated', skipped: 'Skipped',
};

export const LANGUAGES = { fa, en };
let current = 'fa';

export function setLanguage(language) {
  current = language === 'en' ? 'en' : 'fa';
  const root = globalThis.document?.documentElement; // none outside a page
  if (!root) return;
  root.lang = current;
  root.dir = current === 'en' ? 'ltr' : 'rtl';
}

export function language() {
  return current;
}

// The text of `key` for the number n: English has "{n} part" (key + "One") beside
// "{n} parts"; Persian words stay the same.
export function plural(key, n, values = {}) {
  const one = `${key}One`;
  const chosen = n === 1 && LANGUAGES[current][one] ? one : key;
  return t(chosen, { ...values, n });
}

export function t(key, values = {}) {
  const text = LANGUAGES[current][key] ?? LANGUAGES.fa[key] ?? key;
  // A placeholder without a value stays as it is (a hint may show "{name}" itself).
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? formatValue(values[name]) : whole));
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
