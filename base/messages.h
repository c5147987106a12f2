// The message catalogue: every text the program itself shows its user (box titles
// and texts, window titles, labels, buttons, menu entries), per language, in one
// place. Layers above (platform backends, services, ui, shell) take their texts
// from here and never write their own. The switch descriptions stand in the switch
// table (shell/switches.cpp) beside the switches they describe; the web
// application's texts are its own (web/).
// Header only: constants, and one choice by layout. Any thread.
#pragma once

namespace base {

// ---- English ----------------------------------------------------------------

// Titles.
inline constexpr const char* ProductName = "Quorin";
inline constexpr const char* ErrorTitle = "Error";
inline constexpr const char* InformationTitle = "Information";
// The title of the box about a request for the bare root while the server starts.
inline constexpr const char* UnauthorizedAccessTitle = "Velnor Control Center";

// The local server.
inline constexpr const char* ServerStartFailedText = "Failed to start HTTP server!";
inline constexpr const char* ServerCannotListenText = "Cannot start HTTP server!";
inline constexpr const char* ServerNoMemoryText = "Memory allocation failed!";
inline constexpr const char* UnauthorizedAccessText = "An attempt To gain unauthorized access...";

// Start-up and the main window.
inline constexpr const char* NoSecureRandomText =
    "The system gives no secure random numbers, so Quorin cannot start safely.";
inline constexpr const char* WebViewFailedText = "WebView2 not run!";
inline constexpr const char* SettingsMenuText = "Settings ...";
inline constexpr const char* WindowSizeMenuText = "Set Window Size";
// Followed by the program's path.
inline constexpr const char* RestartFailedText = "The program could not be started again:\r\n";

// The developer log and the backup.
inline constexpr const char* LogFileFailedText = "may not create the Log File!";
// Followed by the expected size; the box's text is the source path.
inline constexpr const char* BackupSizeTitle = "Error in Backup Size:";
// Why an automatic backup was not copied (to the page, and at the end of the run).
inline constexpr const char* BackupOnlyZipText = "Only a ZIP archive is backed up: ";  // followed by the path
inline constexpr const char* BackupNoHomeText = "The user's home folder is not known.";
inline constexpr const char* BackupNoDataFolderText = "The application-data folder is not known.";
// "The folder <path> cannot be made: <the system's text>".
inline constexpr const char* BackupFolderText = "The folder ";
inline constexpr const char* BackupFolderFailedText = " cannot be made: ";
// "The copy to <target> had not finished when the program ended."
inline constexpr const char* BackupCopyText = "The copy to ";
inline constexpr const char* BackupUnfinishedText = " had not finished when the program ended.";
// At the end of the run: followed by the reason, then the advice.
inline constexpr const char* BackupNotSavedText = "The automatic backup was not saved: ";
inline constexpr const char* BackupNotSavedAdvice =
    "\r\nMake room on that disk (or let the folder be written), then make a backup again before you rely on it.";

// The settings store. A failed write: followed by the system's text, then the place.
inline constexpr const char* SettingNotSavedText = "The setting was not saved: ";
inline constexpr const char* SettingsPlaceText = "\r\nSettings: ";  // followed by the file (or key)
// Settings that are there but cannot be read: the system's text, the place, the advice.
inline constexpr const char* SettingsUnreadableText = "The saved settings cannot be read: ";
inline constexpr const char* SettingsUnreadableAdvice =
    "\r\nThe program does not start with empty settings in their place. Make that file readable (or move it away "
    "to start afresh), then start again.";
// Damaged settings kept aside: the kept copy's path stands between the two.
inline constexpr const char* SettingsSetAsideText =
    "The saved settings were damaged and could not be read. They were kept as\r\n";
inline constexpr const char* SettingsSetAsideTail = "\r\nand fresh settings were started.";

// The bridge.
inline constexpr const char* DateTimeByHandText = "Set the date and time in the system settings of your desktop.";
// Follows the window's title.
inline constexpr const char* RunRequestTitleTail = ": Risk of hacking!";
// Followed by a carriage return and the requested command.
inline constexpr const char* RunRequestText =
    "The data you have uploaded contains code that requests the execution of software, such as:\r";
inline constexpr const char* DiagnosticsTitle = "VorodedadAR";
inline constexpr const char* DiagnosticsLabel = "JsonParameters: ";

// The switch window and the port notice.
inline constexpr const char* SwitchWindowTitleTail = " Switches";  // follows the program's title
inline constexpr const char* SwitchesLabel = "Switches:";
inline constexpr const char* Parameter1Label = "Parameter 1:";
inline constexpr const char* Parameter2Label = "Parameter 2:";
inline constexpr const char* RunButton = "Run";
inline constexpr const char* PortNoticeText = "Error:";  // followed by a random number

// The web view runtime prompt.
inline constexpr const char* RuntimePromptTitle = "🌍 Checking Edge WebView Runtime";
inline constexpr const char* CloseButton = "Close";
inline constexpr const char* RuntimePromptSilenceBox = "Dont show this window again.";

// The settings window.
inline constexpr const char* SettingsWindowTitle = "⚙️ Settings";
inline constexpr const char* SaveButton = "Save";
inline constexpr const char* FullScreenLabel = "Full Screen";
inline constexpr const char* WindowLayoutLabel = "Window Layout";
inline constexpr const char* LeftToRightChoice = "LTR";
inline constexpr const char* RightToLeftChoice = "RTL";

// The window menu of the window library.
inline constexpr const char* RestoreMenuText = "Restore";
inline constexpr const char* MinimizeMenuText = "Minimize";
inline constexpr const char* MaximizeMenuText = "Maximize";
inline constexpr const char* CloseMenuText = "Close";
inline constexpr const char* WindowMenuTooltip = "Window menu (Alt+Space, F10)";
inline constexpr const char* OkButton = "OK";
// The same buttons with their access keys after "_".
inline constexpr const char* OkAccessButton = "_OK";
inline constexpr const char* SaveAccessButton = "_Save";
inline constexpr const char* CancelAccessButton = "_Cancel";

// ---- Persian ----------------------------------------------------------------

// The runtime prompt's link to Persian help.
inline constexpr const char* PersianHelpLink = "فارسی لطفا";

// ---- Persian with English -----------------------------------------------------

// The Persian words keep their zero-width non-joiners.
inline constexpr const char* DuplicateRunTitle = "⚠️ اجرای تکراری Duplicate execution error";
inline constexpr const char* DuplicateRunText =
    "🔴 یک نسخه از این برنامه هم‌اکنون در حافظه فعال است.\r\n🖥️ برای اجرای مجدد، ابتدا نسخه‌ی در حال اجرا را ببندید.\r\n✅ سپس دوباره تلاش کنید.";
inline constexpr const char* NarrowScreenTitle = "⚠️ The screen width is narrow";
inline constexpr const char* NarrowScreenText =
    "⚠️ عرض صفحه نمایش کم است\r\n🖥️ عرض صفحه نمایش باید حداقل 1024 باشد.\r\n";

// ---- By layout: the page's script dialogs -------------------------------------

// The buttons of the page's alert, confirm and prompt, the question before the page
// is left and the one about a page that does not respond, in the language of the
// window's layout.
struct ScriptDialogWords {
  const char* ok;
  const char* cancel;
  const char* leave;
  const char* stay;
  const char* leaveQuestion;
  const char* busyQuestion;
};

inline const ScriptDialogWords& ScriptDialogWordsFor(bool rightToLeft) {
  static const ScriptDialogWords persian = {"تأیید", "انصراف", "خروج از صفحه", "ماندن",
                                            "از این صفحه خارج می‌شوید؟ تغییرهای ذخیره‌نشده از دست می‌روند.",
                                            "صفحه پاسخ نمی‌دهد.\n\nمنتظر می‌مانید؟ (خیر: صفحه دوباره بار می‌شود.)"};
  static const ScriptDialogWords english = {OkButton, "Cancel", "Leave", "Stay",
                                            "Leave this page? Changes that were not saved will be lost.",
                                            "The page does not respond.\n\nWait for it? (No reloads the page.)"};
  return rightToLeft ? persian : english;
}

}  // namespace base
