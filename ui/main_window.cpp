// The main window: its title, style, size presets, zoom and the hidden web view that
// shows the application's start page.
#include "ui/main_window.h"

#include <cstdint>

#include "base/quit.h"
#include "base/text.h"
#include "platform/os.h"
#include "server/http_server.h"
#include "settings/settings.h"
#include "shell/devlog.h"
#include "shell/shell_state.h"

WindowHandle MainWindow = 0;
WebViewHandle MainWebView = 0;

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

void BringToFront(WindowHandle window) {
  SetWindowTopmost(window, true);
  ActivateWindow(window);
  OsPause(1);
  SetWindowTopmost(window, false);
}

std::string startPageAddress;
bool reloadedAfterEnd = false;

// A web process that ended leaves the view blank: the start page is loaded once
// more (the run's token still holds); a second end is reported like a view that
// cannot be made.
void OnWebProcessEnded(WebViewHandle) {
  if (!reloadedAfterEnd) {
    reloadedAfterEnd = true;
    NavigateWebView(MainWebView, startPageAddress);
    return;
  }
  ShowMessageBox("Error", "WebView2 not run!");
  RequestQuit(0);
}

void ApplySavedZoom() {
  int64_t percent = TextToNumber(ReadSetting("WindowZoom"));
  if (percent < MinimumZoomPercent || percent > MaximumZoomPercent) {
    WriteSetting("WindowZoom", "100");
    return;
  }
  if (HasWebViewController(MainWebView)) PutWebViewZoom(MainWebView, double(percent) / 100.0);
}
}  // namespace

std::string MainWindowTitle() {
  if (ReadSetting("cansetport") != "1") return ShellState.WindowTitle;
  return ShellState.WindowTitle + " port: " + ReadSetting("port");
}

std::string StartQuery() {
  return "?ver=" + UrlEncode(ShellState.VersionText) + "&exe=" + UrlEncode(ShellState.ApplicationTitle) +
         "&token=" + ShellState.SessionToken;
}

std::string StartOrigin() {
  size_t scheme = StartUrl.find("://");
  if (scheme == std::string::npos) return "";
  return StartUrl.substr(0, StartUrl.find('/', scheme + 3));
}

std::string SizePresetText(const SizePreset& preset) {
  return std::to_string(preset.width) + " × " + std::to_string(preset.height);
}

int OpenMainWindow() {
  const int width = ShellState.InitialWindowWidth;
  const int height = ShellState.InitialWindowHeight;
  unsigned style = ShellState.FullScreenMode ? WindowPopup : WindowOverlapped | WindowCentered;
  MainWindow = OpenWindow(0, 0, width, height, MainWindowTitle(), style);
  if (!MainWindow) return 0;
  SetWindowColor(MainWindow, 102, 126, 234);
  if (ShellState.RightToLeftLayout) SetWindowRightToLeft(MainWindow);
  BringToFront(MainWindow);
  ApplySavedWindowSize();
  SetWindowState(MainWindow, WindowState::Maximized);
  FitWebViewToWindow();
  AddSystemMenuItems(WindowSystemMenu(MainWindow));
  InstallMessageHook(MainWindowHook);

  MainWebView = CreateWebView(MainWindow, 0, 0, width, height);
  if (!MainWebView) {
    ShowMessageBox("Error", "WebView2 not run!");
    return 0;
  }
  ShowWebView(MainWebView, false);
  // Only the application's own pages are shown; other origins open in the browser.
  SetWebViewHomeOrigin(MainWebView, StartOrigin());
  EnableWebViewInspector(MainWebView, ShellState.DeveloperMode);
  ApplySavedZoom();

  if (ShellState.SuperadminMode) StartUrl = ReplaceAll(StartUrl, "index.html", "supperadministrator.html");
  std::string query = StartQuery();
  std::string pageUrl = StartUrl + query;
  WriteDeveloperLog(query);
  startPageAddress = pageUrl + ShellState.StartPageSuffix;
  reloadedAfterEnd = false;
  SetWebViewEndedHandler(MainWebView, OnWebProcessEnded);
  NavigateWebView(MainWebView, startPageAddress);
  FocusWebView(MainWebView);
  return 1;
}

void FitWebViewToWindow() {
  if (WebViewExists(MainWebView)) ShowWebView(MainWebView, true);
  Size client = WindowClientSize(MainWindow);
  if (MainWebView) MoveWebView(MainWebView, 0, 0, client.width, client.height);
}

void SetMainWindowSize(int width, int height) {
  SetWindowState(MainWindow, WindowState::Normal);
  ResizeWindowClient(MainWindow, width, height);
  CenterWindowOnScreen(MainWindow);
  WriteSetting("WindowWidth", std::to_string(width));
  WriteSetting("WindowHeight", std::to_string(height));
}

void ApplySavedWindowSize() {
  int64_t height = TextToNumber(ReadSetting("WindowHeight"));
  int64_t width = TextToNumber(ReadSetting("WindowWidth"));
  // No upper bound: a stored size larger than the screen is applied as it is. The
  // range check only keeps the values representable as window sizes.
  if (width >= MinimumSavedWidth && height >= MinimumSavedHeight && width <= INT32_MAX && height <= INT32_MAX)
    SetMainWindowSize(int(width), int(height));
}

void CenterWindowOnScreen(WindowHandle window) {
  Size screen = PrimaryScreenSize();
  Size outer = WindowOuterSize(window);
  MoveWindowTo(window, (screen.width - outer.width) / 2, (screen.height - outer.height) / 2);
}

void AddSystemMenuItems(MenuHandle menu) {
  Size screen = PrimaryScreenSize();
  AppendMenuSeparator(menu);
  AppendMenuItem(menu, SettingsMenuCommand, "Settings ...");
  MenuHandle sizes = CreatePopupMenu();
  for (const SizePreset& preset : SizePresets)
    if (preset.width <= screen.width && preset.height <= screen.height)
      AppendMenuItem(sizes, preset.command, SizePresetText(preset));
  AppendMenuSeparator(menu);
  AppendSubmenu(menu, sizes, "Set Window Size");
}

void MainWindowHook(WindowHandle, unsigned message, uintptr_t wParam, intptr_t) {
  if (message != kSystemCommandMessage) return;
  if (wParam == uintptr_t(SettingsMenuCommand)) {
    ShellState.SettingsRequested = true;
    return;
  }
  for (const SizePreset& preset : SizePresets)
    if (wParam == uintptr_t(preset.command)) SetMainWindowSize(preset.width, preset.height);
}
