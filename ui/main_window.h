// The main window and its web view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/webview.h"
#include "platform/window.h"

extern WindowHandle MainWindow;
extern WebViewHandle MainWebView;

struct SizePreset {
  int command;
  int width;
  int height;
};
extern const std::vector<SizePreset> SizePresets;
inline constexpr int SettingsMenuCommand = 1000;

// What start-up decided for the main window and its page.
struct MainWindowPreferences {
  int width = 1027;  // the client size before the saved size and maximising
  int height = 768;
  std::string title;          // the window title without its port
  bool fullScreen = false;    // a borderless popup instead of an overlapped window
  bool rightToLeft = false;
  bool developerMode = false;  // developer tools in the web view
  std::string startAddress;    // the start page, "http://127.0.0.1:<port>/index.html"
  std::string versionText;     // the start query's "ver"
  std::string programName;     // the start query's "exe"
  std::string sessionToken;    // the start query's "token"
  std::string startPageSuffix;  // query parts the switches added ("&logodelay=500")
};

// The window title: `title`, with " port: " and the setting "port" when the setting
// "cansetport" is exactly "1".
std::string MainWindowTitle(const std::string& title);
// The start page's query: version and program name URL-encoded, then the token.
std::string StartQuery(const std::string& versionText, const std::string& programName, const std::string& token);
// The origin of an address ("http://127.0.0.1:<port>"); "" when it has none.
std::string OriginOf(const std::string& address);
// The origin of StartUrl; "" before it is set.
std::string StartOrigin();
// The menu text of a size preset ("1366 × 768").
std::string SizePresetText(const SizePreset& preset);

// Opens the main window and its hidden web view on the start page; 0 when either
// cannot be made (the web view's failure was shown in a box). Main thread.
int OpenMainWindow(const MainWindowPreferences& preferences);
void FitWebViewToWindow();
void SetMainWindowSize(int width, int height);
void ApplySavedWindowSize();
void CenterWindowOnScreen(WindowHandle window);
void AddSystemMenuItems(MenuHandle menu);
void MainWindowHook(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
