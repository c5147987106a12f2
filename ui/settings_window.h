// The settings window: full screen and layout, saved with a restart of the program.
#pragma once

#include <string>

#include "platform/window.h"

// The settings window while it is open; 0 before the first one. Main thread.
extern WindowHandle SettingsWindow;

// Opens the settings window (or brings back the open one) and runs its loop until a
// window of the program is asked to close, then closes it; Save and Enter store the
// choices and restart the program, which ends this one. Main thread.
void OpenSettingsWindow();
// Starts the program file again in its folder with the argument text; when it cannot
// be started, says so in a box. Returns false when it did not start. Main thread.
bool StartProgramAgain(const std::string& argumentText);
