// The main window and the web view that shows the application's start page.
#pragma once

#include <string>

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
  bool developerMode = false;   // developer tools in the web view
  std::string startAddress;     // the start page, "http://127.0.0.1:<port>/index.html"
  std::string versionText;      // the start query's "ver"
  std::string programName;      // the start query's "exe"
  std::string sessionToken;     // the start query's "token"
  std::string startPageSuffix;  // query parts the switches added ("&logodelay=500")
};

// Opens the main window (saved size, maximised, system-menu entries) and its hidden
// web view on the start page. Returns 1, or 0 when the window or the web view cannot
// be made (the web view's failure is shown in a box). Main thread.
int OpenMainWindow(const MainWindowPreferences& preferences);
// Shows the web view over the whole client area. Main thread.
void FitWebViewToWindow();
// The origin of StartUrl ("http://127.0.0.1:<port>"); "" before it is set. Main thread.
std::string StartOrigin();

}  // namespace ui
