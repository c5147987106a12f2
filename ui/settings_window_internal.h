// The settings window's steps, for its own file and its tests.
#pragma once

#include "ui/settings_window.h"

namespace ui {

// Makes the window and its controls at the given place and size. Main thread.
void CreateSettingsWindow(int x, int y, int width, int height);
// One event of the window's loop: 0 when the loop ends (a close request of any
// window), 1 otherwise; Save stores and restarts. Main thread.
int HandleSettingsEvent(platform::EventKind event);
// Stores the choices, closes the window, starts the program again and asks to quit:
// status 0, or 1 when the new copy could not be started (a box says so). When a
// choice could not be stored, a box gives the system's text and the window stays
// open, nothing restarted. Main thread.
void SaveSettingsAndRestart(int eventType);

}  // namespace ui
