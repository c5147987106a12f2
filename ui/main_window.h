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

// The window title: `WindowTitle`, with " port: " and the setting "port" when the
// setting "cansetport" is exactly "1".
std::string MainWindowTitle();
// The start page's query: version and program name URL-encoded, then the token.
std::string StartQuery();
// The origin of the start address ("http://127.0.0.1:<port>"); "" before it is set.
std::string StartOrigin();
// The menu text of a size preset ("1366 × 768").
std::string SizePresetText(const SizePreset& preset);

int OpenMainWindow();
void FitWebViewToWindow();
void SetMainWindowSize(int width, int height);
void ApplySavedWindowSize();
void CenterWindowOnScreen(WindowHandle window);
void AddSystemMenuItems(MenuHandle menu);
void MainWindowHook(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
