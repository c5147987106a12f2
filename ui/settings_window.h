// The settings window: full screen and layout, saved with a restart.
#pragma once

#include "platform/window.h"

extern WindowHandle SettingsWindow;

void OpenSettingsWindow();
void CreateSettingsWindow(int x, int y, int width, int height);
int HandleSettingsEvent(int event);
[[noreturn]] void SaveSettingsAndRestart(int eventType);
// Starts the program file again in its folder with the argument text; when it
// cannot be started, says so in a box. False when it did not start.
bool StartProgramAgain(const std::string& argumentText);
