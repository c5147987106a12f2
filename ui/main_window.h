// The main window and the web view that shows the application's start page.
#pragma once

#include <string>

#include "base/run_facts.h"
#include "platform/webview.h"
#include "platform/window.h"

namespace ui {

// The main window and its web view; 0 until OpenMainWindow made them. Main thread.
extern platform::WindowHandle MainWindow;
extern platform::WebViewHandle MainWebView;

// What start-up decided for the main window and its page.
struct MainWindowPreferences {
  int width = 1027;  // the client size before the saved size and maximising
  int height = 768;
  std::string title;            // the window title without its port
  bool fullScreen = false;      // a borderless popup instead of an overlapped window
  bool rightToLeft = false;
  // The start page (startAddress), the only origin shown in the view (homeOrigin),
  // the start query's "token" (sessionToken), developer tools (developerMode).
  base::RunFacts run;
  std::string versionText;      // the start query's "ver"
  std::string programName;      // the start query's "exe"
  std::string startPageSuffix;  // query parts the switches added ("&logodelay=500")
};

// Opens the main window (saved size, maximised, system-menu entries) and its hidden
// web view on the start page. Returns 1, or 0 when the window or the web view cannot
// be made (the web view's failure is shown in a box). Main thread.
int OpenMainWindow(const MainWindowPreferences& preferences);
// Shows the web view over the whole client area. Main thread.
void FitWebViewToWindow();
// The origin of an address ("http://127.0.0.1:<port>"); "" when it has none. Pure.
std::string OriginOf(const std::string& address);

}  // namespace ui
