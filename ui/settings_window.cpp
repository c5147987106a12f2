#include "ui/settings_window.h"
#include "shell/shell_state.h"
WindowHandle SettingsWindow = 0;
void OpenSettingsWindow() {}
void CreateSettingsWindow(int, int, int, int) {}
int HandleSettingsEvent(int) { return 1; }
void SaveSettingsAndRestart(int) { EndProgram(); }
