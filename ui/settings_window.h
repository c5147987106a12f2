// The settings window: full screen and layout, saved with a restart.
#pragma once

#include "platform/window.h"

extern WindowHandle SettingsWindow;

// Runs the window's loop; returns when the window is to be closed or a quit was
// asked for (Save restarts the program). Main thread.
void OpenSettingsWindow();
void CreateSettingsWindow(int x, int y, int width, int height);
// 0 when the event ends the loop (a close request), else 1; Save asks to quit.
int HandleSettingsEvent(int event);
// Stores the choices, starts the program again and asks to quit: status 0, or 1 when
// the new copy could not be started (a box says so).
void SaveSettingsAndRestart(int eventType);
