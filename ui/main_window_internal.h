// The main window's parts, for its own file and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/main_window.h"

namespace ui {

// The identifiers that the system-menu entries raise into MainWindowHook; the size
// presets have 2000 and up (SizePresets).
enum MainWindowCommand : int {
  SettingsMenuCommand = 1000,
};

struct SizePreset {
  int command;
  int width;
  int height;
};
extern const std::vector<SizePreset> SizePresets;

// The window title: `title`, with " port: " and the setting "port" when the setting
// "cansetport" is exactly "1". Main thread (reads settings).
std::string MainWindowTitle(const std::string& title);
// The start page's query: version and program name URL-encoded, then the token. Pure.
std::string StartQuery(const std::string& versionText, const std::string& programName, const std::string& token);
// The menu text of a size preset ("1366 × 768"). Pure.
std::string SizePresetText(const SizePreset& preset);
// Restores the window to its normal state, gives it this client size, centres it and
// stores the size. Main thread.
void SetMainWindowSize(int width, int height);
// Applies the stored size when it is at least 800 × 600. Main thread.
void ApplySavedWindowSize();
// Centres the window's outer frame on the primary screen. Main thread.
void CenterWindowOnScreen(platform::WindowHandle window);
// "Settings ..." and the "Set Window Size" presets that fit the screen. Main thread.
void AddSystemMenuItems(platform::MenuHandle menu);
// System-menu choices: "Settings ..." opens the settings window, a preset sizes the
// window; other messages are ignored. Main thread.
void MainWindowHook(platform::WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

}  // namespace ui
