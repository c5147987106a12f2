// The settings window: full screen and layout, saved with a restart of the program.
#pragma once

#include <string>

#include "platform/window.h"

namespace ui {

// The settings window while it is open; 0 before the first one. Main thread.
extern platform::WindowHandle SettingsWindow;

// Opens the settings window (or brings back the open one) and runs its loop until a
// window of the program is asked to close or a quit was asked for, then closes it;
// Save and Enter store the choices, restart the program and ask to quit. Main thread.
void OpenSettingsWindow();

}  // namespace ui
