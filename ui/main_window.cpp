#include "ui/main_window.h"
WindowHandle MainWindow = 0;
WebViewHandle MainWebView = 0;
const std::vector<SizePreset> SizePresets;
int OpenMainWindow() { return 0; }
void FitWebViewToWindow() {}
void SetMainWindowSize(int, int) {}
void ApplySavedWindowSize() {}
void CenterWindowOnScreen(WindowHandle) {}
void AddSystemMenuItems(MenuHandle) {}
void MainWindowHook(WindowHandle, unsigned, uintptr_t, intptr_t) {}
