// What the files of the Win32 window backend share: text conversion, the window
// records and their dots per inch (the event queue and the handle counter are
// platform/common/window/event_queue.h). Main thread only.
#pragma once

#include <optional>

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

#include "platform/common/window/event_queue.h"
#include "platform/win32/wide.h"
#include "platform/window.h"

namespace platform {

// A zero-ended UTF-16 text (nullptr: none) as UTF-8.
inline std::string NarrowText(const wchar_t* text) { return text ? Narrow(text, wcslen(text)) : std::string(); }

// The text of a window or control.
std::string WindowText(HWND hwnd);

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
// The program's sizes are pixels at 96 dots per inch; a screen's may be more, and
// each window has the dots per inch of the screen it is on (they change when it moves
// to another). The system's figure serves positions on the screen and windows not
// yet placed.
int SystemDpi();
int WindowDpi(WindowHandle window);  // the system's for an unknown window
// Device pixels at `dpi` for a program size, and back.
int DevicePixels(int size, int dpi);
int ProgramPixels(int devicePixels, int dpi);
// The client size the program asked for (program pixels), and device pixels more
// that the window's controls need for their texts at its dots per inch.
Size RequestedClientSize(WindowHandle window);
void GrowWindowClient(WindowHandle window, int deviceWidth, int deviceHeight);
// The font every control and box of the program uses, at the given dots per inch.
HFONT UiFont(int dpi);
// Sets up the common controls (version 6, as the program's manifest asks) the first
// time, before a control or box is made: the start does not load them before its
// first window.
void UseCommonControls();

// Control notifications and colours, handed on by the window procedure.
void ControlCommand(WindowHandle window, HWND control, int notification);
// The brush and colours for a static or check box control; nullptr for the default.
HBRUSH ControlColors(WindowHandle window, HWND control, HDC dc);
// WM_SETCURSOR over a control: true when it showed the hand of a link.
bool ControlCursor(HWND control);
// Forgets the controls of a closed window.
void ForgetControls(WindowHandle window);
// Places the window's controls, and its web views, again at the window's dots per
// inch: positions, sizes and fonts.
void LayOutControlsAgain(WindowHandle window);
void LayOutWebViewsAgain(WindowHandle window);
// Closes and releases the web views of a window (0: of every window).
void ForgetWebViews(WindowHandle window);

// The page's prompt(): the input box with OK and Cancel (Escape and closing the box
// cancel), its buttons in Persian when `rightToLeft`; nullopt when cancelled. Modal.
std::optional<std::string> AskForText(const std::string& title, const std::string& label, const std::string& text,
                                      bool rightToLeft);
// The window's web view takes the keyboard focus; false when it has none.
bool FocusWindowsWebView(WindowHandle window);
// The window moved: its web views are told.
void NoteWindowMoved(WindowHandle window);

// Runs the main thread's handed-over work; called by the event wait.
void RunQueuedMainThreadWork();
// A message-only window of the calling thread whose messages go to `procedure`
// (its class registered under `className` once); nullptr when it cannot be made.
HWND MakeMessageWindow(const wchar_t* className, WNDPROC procedure);

}  // namespace platform
