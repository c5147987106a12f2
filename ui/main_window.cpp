// The main window: its title, style, size presets, zoom and the hidden web view that
// shows the application's start page.
#include "ui/main_window_internal.h"

#include <cstdint>

#include "base/messages.h"
#include "base/quit.h"
#include "base/text.h"
#include "platform/common/web_policy.h"
#include "platform/os.h"
#include "settings/settings.h"
#include "devlog/devlog.h"
#include "ui/settings_window.h"

namespace ui {

// Builds the main window and its web view, and keeps the window's size, zoom and system menu in
// step with the stored settings. OpenMainWindow runs the steps in a fixed order: window, saved
// size, maximising, menu and message hook, then the web view, its zoom and the start page. Later
// control comes in through callbacks: MainWindowHook for menu choices and OnWebProcessEnded for a
// lost web process. Both work on the shared MainWindow and MainWebView handles.
platform::WindowHandle MainWindow = 0;
platform::WebViewHandle MainWebView = 0;

// The menu and the hook both walk this table, so a new row with a command of its own is enough to
// add a size. A row below 800 × 600 would be stored when chosen but not applied at the next start.
const std::vector<SizePreset> SizePresets = {
    {2000, 800, 600},   {2001, 1024, 768},  {2002, 1280, 720},  {2003, 1280, 1024},
    {2004, 1366, 768},  {2005, 1440, 900},  {2006, 1600, 900},  {2007, 1680, 1050},
    {2008, 1920, 1080}, {2009, 1920, 1200}, {2010, 2560, 1440}, {2011, 3840, 2160},
};

namespace {
constexpr int MinimumSavedWidth = 800;
constexpr int MinimumSavedHeight = 600;
constexpr int MinimumZoomPercent = 25;
constexpr int MaximumZoomPercent = 500;

// Being topmost for a moment lifts the window above the others; the flag is cleared again so that
// it does not stay above every other program.
void BringToFront(platform::WindowHandle window) {
  platform::SetWindowTopmost(window, true);
  platform::ActivateWindow(window);
  platform::OsPause(1);
  platform::SetWindowTopmost(window, false);
}

// The whole address with its query is kept because the handler is given only the view's handle.
// OpenMainWindow sets both variables before it registers the handler.
std::string startPageAddress;
bool reloadedAfterEnd = false;

// A web process that ended leaves the view blank: the start page is loaded once
// more (the run's token still holds); a second end is reported like a view that
// cannot be made.
void OnWebProcessEnded(platform::WebViewHandle) {
  if (!reloadedAfterEnd) {
    reloadedAfterEnd = true;
    platform::NavigateWebView(MainWebView, startPageAddress);
    return;
  }
  platform::ShowMessageBox(base::ErrorTitle, base::WebViewFailedText);
  base::RequestQuit(0);
}

// Both limits are allowed values. Anything outside them is replaced in the settings by "100", and
// the view's zoom is left alone. A stored 125 becomes the factor 1.25.
void ApplySavedZoom() {
  int64_t percent = base::TextToNumber(settings::ReadSetting("WindowZoom"));
  if (percent < MinimumZoomPercent || percent > MaximumZoomPercent) {
    settings::WriteSetting("WindowZoom", "100");
    return;
  }
  if (platform::HasWebViewController(MainWebView)) platform::PutWebViewZoom(MainWebView, double(percent) / 100.0);
}
}  // namespace

std::string MainWindowTitle(const std::string& title) {
  if (settings::ReadSetting("cansetport") != "1") return title;
  return title + " port: " + settings::ReadSetting("port");
}

// The token goes in unencoded, so it must consist of characters that may stand in a query. The
// result opens with "?", so the address before it must carry no query and a suffix after it must
// begin with "&".
std::string StartQuery(const std::string& versionText, const std::string& programName, const std::string& token) {
  return "?ver=" + base::UrlEncode(versionText) + "&exe=" + base::UrlEncode(programName) + "&token=" + token;
}

std::string OriginOf(const std::string& address) { return platform::HomeOriginOf(address); }


std::string SizePresetText(const SizePreset& preset) {
  return std::to_string(preset.width) + " × " + std::to_string(preset.height);
}

namespace {
// The open window's colour, layout, place in front, size, state and menu entries.
void ArrangeMainWindow(const MainWindowPreferences& preferences) {
  platform::SetWindowColor(MainWindow, 102, 126, 234);
  if (preferences.rightToLeft) platform::SetWindowRightToLeft(MainWindow);
  BringToFront(MainWindow);
  ApplySavedWindowSize();
  platform::SetWindowState(MainWindow, platform::WindowState::Maximized);
  if (!MainWebView) FitWebViewToWindow();  // reads the size only: the view stays hidden until "load"
  AddSystemMenuItems(platform::WindowSystemMenu(MainWindow));
  platform::InstallMessageHook(MainWindowHook);
}

// The hidden web view, navigating to the start page; false when it cannot be made.
bool StartWebView(const MainWindowPreferences& preferences) {
  platform::SetWebViewProgramName(preferences.programName);
  MainWebView = platform::CreateWebView(MainWindow, 0, 0, preferences.width, preferences.height);
  if (!MainWebView) return false;
  platform::ShowWebView(MainWebView, false);
  // Only the application's own pages are shown; other origins open in the browser.
  platform::SetWebViewHomeOrigin(MainWebView, preferences.run.homeOrigin);
  platform::EnableWebViewInspector(MainWebView, preferences.run.developerMode);
  ApplySavedZoom();

  std::string query = StartQuery(preferences.versionText, preferences.programName, preferences.run.sessionToken);
  devlog::WriteDeveloperLog(query);
  startPageAddress = preferences.run.startAddress + query + preferences.startPageSuffix;
  reloadedAfterEnd = false;
  platform::SetWebViewEndedHandler(MainWebView, OnWebProcessEnded);
  platform::SetWebViewLogHandler(MainWebView, devlog::WriteDeveloperLog);
  platform::NavigateWebView(MainWebView, startPageAddress);
  return true;
}
}  // namespace

int OpenMainWindow(const MainWindowPreferences& preferences) {
  unsigned style = preferences.fullScreen ? platform::WindowPopup : platform::WindowOverlapped | platform::WindowCentered;
  // Where the engine starts with the navigation, the page is asked for first and
  // the window is shown and arranged while the engine starts; the window is the
  // same when it is first drawn, and the view stays hidden either way.
  bool navigateFirst = platform::WebEngineStartsAtNavigation();
  if (navigateFirst) style |= platform::WindowHidden;
  MainWebView = 0;
  MainWindow = platform::OpenWindow(0, 0, preferences.width, preferences.height, MainWindowTitle(preferences.title), style);
  if (!MainWindow) return 0;
  if (!navigateFirst) ArrangeMainWindow(preferences);
  bool started = StartWebView(preferences);
  if (navigateFirst) {
    platform::ShowHiddenWindow(MainWindow);
    ArrangeMainWindow(preferences);
  }
  if (!started) {
    platform::ShowMessageBox(base::ErrorTitle, base::WebViewFailedText);
    return 0;
  }
  platform::FocusWebView(MainWebView);
  return 1;
}

// Also usable before there is a web view: with the handle still 0 nothing is moved.
void FitWebViewToWindow() {
  if (platform::WebViewExists(MainWebView)) platform::ShowWebView(MainWebView, true);
  platform::Size client = platform::WindowClientSize(MainWindow);
  if (MainWebView) platform::MoveWebView(MainWebView, 0, 0, client.width, client.height);
}

// The normal state comes first so that the size applies to the restored window, and centring comes
// last because it measures the resized frame. Storing the size makes a menu choice last until the
// next start.
void SetMainWindowSize(int width, int height) {
  platform::SetWindowState(MainWindow, platform::WindowState::Normal);
  platform::ResizeWindowClient(MainWindow, width, height);
  CenterWindowOnScreen(MainWindow);
  settings::WriteSetting("WindowWidth", std::to_string(width));
  settings::WriteSetting("WindowHeight", std::to_string(height));
}

void ApplySavedWindowSize() {
  int64_t height = base::TextToNumber(settings::ReadSetting("WindowHeight"));
  int64_t width = base::TextToNumber(settings::ReadSetting("WindowWidth"));
  // No upper bound: a stored size larger than the screen is applied as it is. The
  // range check only keeps the values representable as window sizes.
  if (width >= MinimumSavedWidth && height >= MinimumSavedHeight && width <= INT32_MAX && height <= INT32_MAX)
    SetMainWindowSize(int(width), int(height));
}

// On a 1920 × 1080 screen a frame of 1300 × 760 goes to 310, 160. A frame larger than the screen
// gets negative coordinates and overhangs equally on both sides.
void CenterWindowOnScreen(platform::WindowHandle window) {
  platform::Size screen = platform::PrimaryScreenSize();
  platform::Size outer = platform::WindowOuterSize(window);
  platform::MoveWindowTo(window, (screen.width - outer.width) / 2, (screen.height - outer.height) / 2);
}

void AddSystemMenuItems(platform::MenuHandle menu) {
  platform::Size screen = platform::PrimaryScreenSize();
  platform::AppendMenuSeparator(menu);
  platform::AppendMenuItem(menu, SettingsMenuCommand, base::SettingsMenuText);
  platform::MenuHandle sizes = platform::CreatePopupMenu();
  for (const SizePreset& preset : SizePresets)
    if (preset.width <= screen.width && preset.height <= screen.height)
      platform::AppendMenuItem(sizes, preset.command, SizePresetText(preset));
  platform::AppendMenuSeparator(menu);
  platform::AppendSubmenu(menu, sizes, base::WindowSizeMenuText);
}

// The window handle is ignored, so a preset always sizes MainWindow. System commands that match
// neither the settings entry nor a preset pass without effect.
void MainWindowHook(platform::WindowHandle, unsigned message, uintptr_t wParam, intptr_t) {
  if (message != platform::kSystemCommandMessage) return;
  if (wParam == uintptr_t(SettingsMenuCommand)) {
    // Runs the settings window's own event loop, so the hook does not return until that loop has
    // ended.
    OpenSettingsWindow();
    return;
  }
  for (const SizePreset& preset : SizePresets)
    if (wParam == uintptr_t(preset.command)) SetMainWindowSize(preset.width, preset.height);
}

}  // namespace ui
