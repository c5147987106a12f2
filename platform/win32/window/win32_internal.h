// What the files of the Win32 window backend share: text conversion, the event
// queue, the window records and the handle counter. Main thread only.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>

#include "platform/win32/wide.h"
#include "platform/window.h"

namespace platform {

// A zero-ended UTF-16 text (nullptr: none) as UTF-8.
inline std::string NarrowText(const wchar_t* text) { return text ? Narrow(text, wcslen(text)) : std::string(); }

// The text of a window or control.
std::string WindowText(HWND hwnd);

// A new handle for a window, control, menu or web view (one counter for all).
int NewPlatformHandle();
// Puts an event at the end of the queue that WaitForEvent takes from.
void QueueEvent(EventKind code, WindowHandle window, ControlHandle control = 0, int menuItem = 0);
// True once StopWindowing began.
bool WindowingStopped();

// The HWND of an open window, or nullptr; and the window of an HWND (or of the
// top-level window holding it), or 0.
HWND WindowHwnd(WindowHandle window);
WindowHandle WindowOfHwnd(HWND hwnd);
// One of the program's windows that is active (else any visible one), for boxes.
HWND BoxOwner();
// The window's own background brush, or the dialog colour's when it has none.
HBRUSH WindowBackground(WindowHandle window);
// The program's sizes are pixels at 96 dots per inch; the screen's may be more.
// Device pixels for a program size, and back.
int DevicePixels(int size);
int ProgramPixels(int devicePixels);
// The font every control and box of the program uses.
HFONT UiFont();

// Control notifications and colours, handed on by the window procedure.
void ControlCommand(WindowHandle window, HWND control, int notification);
// The brush and colours for a static or check box control; nullptr for the default.
HBRUSH ControlColors(WindowHandle window, HWND control, HDC dc);
// WM_SETCURSOR over a control: true when it showed the hand of a link.
bool ControlCursor(HWND control);
// Forgets the controls of a closed window.
void ForgetControls(WindowHandle window);
// Closes and releases the web views of a window (0: of every window).
void ForgetWebViews(WindowHandle window);

// Runs the main thread's handed-over work; called by the event wait.
void RunQueuedMainThreadWork();

}  // namespace platform
