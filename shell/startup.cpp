// Start-up in its fixed order, the main loop and the orderly end.
#include "shell/startup_internal.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>

#include "base/messages.h"
#include "base/quit.h"
#include "base/text.h"
#include "bridge/dispatcher.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/picture.h"
#include "platform/regstore.h"
#include "platform/webview.h"
#include "platform/window.h"
#include "server/assets.h"
#include "server/http_server.h"
#include "settings/settings.h"
#include "devlog/devlog.h"
#include "shell/instance_guard.h"
#include "shell/runtime_check.h"
#include "shell/shell_state.h"
#include "shell/switches.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"

// The logo picture, embedded at build time.
extern const unsigned char EmbeddedLogoJpeg[];
// The array is declared without a bound, so sizeof cannot give its length; this separate symbol
// carries it.
extern const unsigned long EmbeddedLogoJpeg_size;

namespace shell {

std::vector<settings::SettingEntry> StartupSettingsList;

namespace {

// Both ends are included. The generator is seeded once, at the first call, and kept for later
// ones.
uint32_t PseudoRandom(uint32_t low, uint32_t high) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(low, high)(generator);
}

// ReadSetting gives "" for a missing value and for an empty one, so an empty value is also
// replaced by the default; any other stored value is kept.
void WriteDefaultWhenMissing(const char* name, const char* value) {
  if (settings::ReadSetting(name).empty()) settings::WriteSetting(name, value);
}

// Port 60000 is the bytes 60 EA 00 00 in hexadecimal, which encode to "YOoAAA=="; the store holds
// "YOoAAA".
std::string StoredPortText(int64_t port) { return base::ReplaceAll(settings::EncodePort(int32_t(port)), "=", ""); }

// Step 15: the remembered port, or the random one written back over it.
void TakeRememberedPort() {
  std::string stored = settings::ReadSetting("/>");
  if (!stored.empty()) {
    int64_t port = settings::DecodePort(stored);
    // Accepts 8101 to 65535. The -1 of an undecodable text fails the same test, so bad and
    // out-of-range values both fall through to the write below.
    if (port > 8100 && port <= 65535) {
      ShellState.ServerPort = port;
      return;
    }
  }
  // The random port lies in 60000 to 65000 and so passes the range test at the next start, which
  // keeps the port the same from run to run.
  settings::WriteSetting("/>", StoredPortText(ShellState.ServerPort));
}

// The window thread never waits long for a settings file that another program
// holds: a call gives up after this and the write fails.
constexpr int WindowLockWaitMs = 250;

// Damaged settings that the store kept aside (and replaced by fresh ones): the user
// is told once where the kept copy is.
void TellAboutSetAsideSettings() {
  std::string kept = settings::TakeSetAsideSettingsFile();
  if (!kept.empty())
    platform::ShowMessageBox(ShellState.ApplicationTitle, settings::SetAsideSettingsText(kept), platform::BoxWarningIcon);
}

// Step 6: the stored settings, or false (after telling the user what is wrong and
// where) when they are there but cannot be read: the run must not go on as if
// there were none.
bool ListStartupSettings() {
  int32_t failure = 0;
  settings::ListSettings(StartupSettingsList, "", &failure);
  TellAboutSetAsideSettings();
  if (!failure) return true;
  TellFailure(settings::SettingsReadFailureText(failure));
  return false;
}

void WarnAboutNarrowScreen() {
  int width = platform::PrimaryScreenSize().width;
  if (width == 0 || width >= 1024) return;  // 0: no screen to warn about
  platform::ShowMessageBox(base::NarrowScreenTitle, base::NarrowScreenText,
                           platform::BoxWarningIcon | platform::BoxRightToLeft);
}

void ReadWindowSettings() {
  WriteDefaultWhenMissing("FullScreen", "0");
  ShellState.WindowTitle = settings::ReadSettingWithDefault("APPLICATIONTITLE", ShellState.ApplicationTitle);
  ShellState.FullScreenMode = settings::ReadSetting("FullScreen") == "1";
  ShellState.RightToLeftLayout = base::AsciiLower(settings::ReadSetting("Layout")) == "rtl";
  // Anything but "rtl" in some letter case, a missing value included, is normalised to "LTR"; a
  // stored "RTL" is left alone.
  if (!ShellState.RightToLeftLayout) settings::WriteSetting("Layout", "LTR");
}

// Step 23: the server on this run's port and token; the run's facts follow from the
// port it serves on. False when the program cannot go on without it.
bool StartServer(base::RunFacts& run) {
  server::ServerConfig config;
  config.port = ShellState.ServerPort;
  config.token = ShellState.SessionToken;
  config.allowConcurrency = ShellState.AllowConcurrency;
  server::ServerStart start = server::StartHttpServer(config);
  if (start.failed) return false;
  ShellState.ServerPort = start.port;
  run = RunFactsOf(start.serving ? start.port : 0);
  return true;
}

ui::MainWindowPreferences MainWindowPreferencesOfThisRun(const base::RunFacts& run) {
  ui::MainWindowPreferences preferences;
  preferences.width = ShellState.InitialWindowWidth;
  preferences.height = ShellState.InitialWindowHeight;
  preferences.title = ShellState.WindowTitle;
  preferences.fullScreen = ShellState.FullScreenMode;
  preferences.rightToLeft = ShellState.RightToLeftLayout;
  preferences.run = run;
  preferences.versionText = ShellState.VersionText;
  preferences.programName = ShellState.ApplicationTitle;
  preferences.startPageSuffix = ShellState.StartPageSuffix;
  return preferences;
}

// `word` must be given in lower case, since only the arguments are folded. The position of the
// argument does not matter.
bool AnyArgumentIs(const std::string& word) {
  for (size_t i = 0; i < ShellArgumentCount(); ++i)
    if (base::AsciiLower(ShellArgument(i)) == word) return true;
  return false;
}

void RunMainLoop() {
  while (!base::QuitRequested()) {
    TellAboutSetAsideSettings();
    PollZoomFactor(platform::HasWebViewController(ui::MainWebView) ? platform::GetWebViewZoom(ui::MainWebView)
                                                      : ShellState.LastZoomFactor);
    platform::EventKind event = platform::WaitForEvent(10);
    bridge::DropWorkOfGoneDocument();
    if (platform::CurrentEventWindow() != ui::MainWindow) continue;
    if (event == platform::EventKind::Close) base::RequestQuit(0);
    if (event == platform::EventKind::Size) ui::FitWebViewToWindow();
  }
}


// Records a quit with status 0 and leaves the clean-up to EndRun, which runs once start-up or the
// main loop sees the request.
void OnInterrupt() { base::RequestQuit(0); }

// Exchanges in flight end within about a second of being abandoned; the end waits
// for them no longer than this.
constexpr long kBridgeStopWaitMs = 3000;

// The orderly end, in reverse order of step 1: the relay's exchanges, windows and the
// web view, open files.
int EndRun() {
  // A backup's copy that still runs is waited for a while, the window's events going
  // on meanwhile; one that has not finished by then is stopped and counts as failed.
  bridge::WaitForBackupCopies(bridge::kBackupCopyEndWaitMs);
  bridge::StopBridgeWork(kBridgeStopWaitMs);
  // A backup that failed is told before the program ends: the page that asked for
  // it may be closing already.
  std::string backupFailure = bridge::TakeBackupFailure();
  if (!backupFailure.empty())
    platform::ShowMessageBox(ShellState.ApplicationTitle,
                             base::BackupNotSavedText + backupFailure + base::BackupNotSavedAdvice,
                             platform::BoxErrorIcon);
  platform::StopWindowing();
  devlog::CloseDeveloperLog();
  int status = base::TakeQuitRequest();
  return status < 0 ? 0 : status;
}

// The steps that end the start: the program ends with status 0 (or `status`).
int QuitNow(int status = 0) {
  base::RequestQuit(status);
  return EndRun();
}
}  // namespace

base::RunFacts RunFactsOf(int64_t servedPort) {
  base::RunFacts run;
  run.sessionToken = ShellState.SessionToken;
  run.developerMode = ShellState.DeveloperMode;
  if (servedPort <= 0) return run;
  run.servedPort = servedPort;
  run.startAddress = StartAddress(servedPort, ShellState.SuperadminMode);
  run.homeOrigin = ui::OriginOf(run.startAddress);
  return run;
}

bridge::BridgeContext MakeBridgeContext(const base::RunFacts& run) {
  bridge::BridgeContext context;
  context.run = run;
  context.webView = ui::MainWebView;
  context.window = ui::MainWindow;
  context.windowTitle = ShellState.WindowTitle;
  context.switchNames = SwitchListNames();
  context.openSettingsWindow = ui::OpenSettingsWindow;
  context.matchesDeveloperPassphrase = MatchesDeveloperPassphrase;
  context.turnOnDeveloperMode = [] { ShellState.DeveloperMode = true; };
  // By the page's "load" the start is over: much of what it allocated for a moment
  // is free again but stays resident, as the allocator keeps freed pages unless
  // asked (about 2 MiB of the heap, measured with bench_shell).
  context.loadAnswered = platform::OsReturnFreeMemory;
  return context;
}

std::string StartAddress(int64_t port, bool superadmin) {
  return "http://127.0.0.1:" + std::to_string(port) + (superadmin ? "/supperadministrator.html" : "/index.html");
}

std::string SessionTokenFrom(const uint8_t* bytes, uint32_t fallback) {
  char digits[40];
  if (!bytes) {
    std::snprintf(digits, sizeof digits, "%X", fallback & 0x7FFFFFFFu);
    return digits;
  }
  std::string token;
  for (int i = 0; i < 16; ++i) {
    // The fixed width of two keeps the token at 32 digits: byte 10 gives "0A", not "A".
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    token += digits;
  }
  return token;
}

std::string MakeSessionToken() {
  uint8_t bytes[16];
  if (platform::OsRandomBytes(bytes, sizeof bytes)) return SessionTokenFrom(bytes, 0);
  // A guessable token would hand the pages and the bridge to any local program.
  platform::ShowMessageBox(base::ErrorTitle, base::NoSecureRandomText,
                 platform::BoxErrorIcon);
  base::RequestQuit(0);
  return "";
}

bool DecodeLogoImage() {
  return platform::DecodeJpeg(EmbeddedLogoJpeg, EmbeddedLogoJpeg_size, ShellState.LogoImage);
}

// Takes the nearest whole percent: a factor of 0.667 gives 67, where a plain cast would give 66.
int ZoomPercent(double factor) { return int(std::lround(float(factor) * 100.0f)); }

void PollZoomFactor(double currentFactor) {
  if (currentFactor == ShellState.LastZoomFactor) return;
  // Remembered before the range test, so a factor outside the range is looked at once and not
  // again at each poll.
  ShellState.LastZoomFactor = currentFactor;
  int percent = ZoomPercent(currentFactor);
  // A factor of 0.25 gives 25 and is stored; 5.01 gives 501 and leaves the last stored value in
  // place.
  if (percent >= 25 && percent <= 500) settings::WriteSetting("WindowZoom", std::to_string(percent));
}

int RunShell() {
  platform::OsHandleTermination(OnInterrupt);  // another copy's "end": at once, status 1
  platform::RegStoreSetLockWait(WindowLockWaitMs);

  ShellState.VersionText = "2.0.0.0 ©";                                        // 2
  ShellState.SessionToken = MakeSessionToken();                                // 3
  if (base::QuitRequested()) return EndRun();
  ShellState.AllowConcurrency = false;                                         // 4
  ShellState.DeveloperMode = false;
  std::string fileName = ExecutableFileName();                                  // 5
  ShellState.ApplicationTitle = settings::ProgramNameOf(fileName);
  settings::SetSettingsProgramName(ShellState.ApplicationTitle);
  if (!ListStartupSettings()) return QuitNow(1);                                 // 6
  ShellState.DeveloperMode = MatchesDeveloperPassphrase(settings::ReadSetting("developer", settings::SharedSettingsKey));  // 7
  if (ShellArgument(0) == "/?") {                                               // 8
    ShowSwitchWindow();
    return QuitNow();
  }
  WriteDefaultWhenMissing("SystemNumber", "0");                                 // 9
  WriteDefaultWhenMissing("thermalWidth", "70");
  WriteDefaultWhenMissing("thermalPaddingTop", "3");
  WriteDefaultWhenMissing("thermalPaddingRight", "2");
  WriteDefaultWhenMissing("DarkMode", "0");
  platform::EndClipboardServer();  // a copy that only serves the clipboard is no copy
  // 10: the running copies are listed where they count, at step 12: "end" lists
  // them itself, and with "concurrency" nothing looks at them, so such a start does
  // not read every process of the machine.
  if (base::AsciiLower(ShellArgument(0)) == "end") {                                  // 11
    EndOtherCopies(fileName);
    return QuitNow();
  }
  if (AnyArgumentIs("concurrency")) {                                           // 12
    ShellState.AllowConcurrency = true;
  } else if (YieldsToEarlierCopy(RunningCopies(fileName), platform::OsCurrentProcessId())) {
    RefuseDuplicate();
    return QuitNow();
  }
  ShellState.StartPageSuffix = "";                                              // 13
  ShellState.ServerPort = PseudoRandom(60000, 65000);
  ShellState.InitialWindowWidth = 1027;
  ShellState.InitialWindowHeight = 768;
  if (base::TextToNumber(settings::ReadSetting("CheckingWebView2")) != 1) CheckWebViewRuntime(); // 14
  if (base::QuitRequested()) return EndRun();
  TakeRememberedPort();                                                         // 15
  RunSwitches();                                                                // 16
  if (base::QuitRequested()) return EndRun();
  ShellState.LogoImage = {};  // only the runtime prompt shows it; a later prompt decodes it again
  server::FillAssetTable();                                                             // 17
  server::RouteList.clear();
  if (ShellState.DeveloperMode) devlog::OpenDeveloperLog(ExecutableFolder() + "Log.txt", ShellState.SessionToken);  // 18
  devlog::WriteDeveloperLog(std::to_string(ShellState.ServerPort));                     // 19
  // 20: the server's start flags are reset by the server's own start (23).
  WarnAboutNarrowScreen();                                                      // 21
  ReadWindowSettings();                                                         // 22
  base::RunFacts run;
  if (!StartServer(run)) return QuitNow();                                       // 23
  if (!ui::OpenMainWindow(MainWindowPreferencesOfThisRun(run))) {               // 24
    // Its box said "WebView2 not run!"; the way on is the runtime's download, shown
    // in place of the empty main window.
    if (!ui::MainWebView && ui::MainWindow && !base::QuitRequested()) {
      platform::CloseWindow(ui::MainWindow);
      ui::MainWindow = 0;
      HelpAfterWebViewFailure();
    }
    return QuitNow();
  }
  ShellState.LastZoomFactor = 1.0;                                              // 25
  if (platform::HasWebViewController(ui::MainWebView)) ShellState.LastZoomFactor = platform::GetWebViewZoom(ui::MainWebView);
  bridge::BindBridge(MakeBridgeContext(run));                                   // 26
  RunMainLoop();                                                                // 27
  return EndRun();
}

}  // namespace shell
