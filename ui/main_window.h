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

int OpenMainWindow();
void FitWebViewToWindow();
void SetMainWindowSize(int width, int height);
void ApplySavedWindowSize();
void CenterWindowOnScreen(WindowHandle window);
void AddSystemMenuItems(MenuHandle menu);
void MainWindowHook(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
