// The settings window: full screen and layout, saved with a restart.
#pragma once

#include "platform/window.h"

extern WindowHandle SettingsWindow;

void OpenSettingsWindow();
void CreateSettingsWindow(int x, int y, int width, int height);
int HandleSettingsEvent(int event);
[[noreturn]] void SaveSettingsAndRestart(int eventType);
