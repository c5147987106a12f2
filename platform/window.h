// Windows, controls, events, message boxes and dialogs. Backends: platform/gtk and
// platform/win32/window (the program) and platform/fake (unit tests), chosen at link
// time. Sizes and positions are the program's pixels: 96 to the inch on Windows, the
// desktop's logical pixels on GTK, whatever the screen's own density.
// Threads: every call belongs to the main thread; another thread that needs a box
// or a window hands the work over with RunOnMainThread (platform/main_thread.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/picture.h"

namespace platform {

using WindowHandle = int;   // 0: none
using ControlHandle = int;  // 0: none
using MenuHandle = int;     // 0: none

// What WaitForEvent reports. The numbers are the system's own and can be seen outside
// the program (the developer log, test probes): they stay as they are.
enum class EventKind : int {
  None = 0,
  Control = 13100,  // a control was used (button click, list change, check box)
  Menu = 13101,     // a menu entry or a keyboard shortcut
  Close = 13116,    // a window's close box
  Size = 13118,     // a window changed size
};

// The message that system-menu choices raise into the message hook.
constexpr unsigned kSystemCommandMessage = 274;

// Sets the process up (OsSetUpProcess, a WebDriver run when the library's own option
// --automation is given) and starts the window library; false when it cannot start.
// Takes the process's arguments so the library may read its own options. Where the
// library needs a display (GTK), it opens it only for the first window, box or
// clipboard use: with none, OpenWindow returns 0, a message box writes its title and
// text to standard error and returns as if answered, and the clipboard holds no text.
bool StartWindowing(int* argc, char*** argv);
// Releases every window, control and dialog of the library.
void StopWindowing();

// Window styles for OpenWindow, combined with "|".
enum WindowStyle : unsigned {
  WindowOverlapped = 1u << 0,  // caption, system menu, sizing border, min/max boxes
  WindowPopup = 1u << 1,       // no caption, no border; maximised, it is the full screen on GTK
  WindowTool = 1u << 2,        // small caption with a close box, no min/max, no sizing
  WindowCentered = 1u << 3,    // centred on the primary screen
  WindowFixedSize = 1u << 4,   // caption and close box, no sizing border, no min/max
};

WindowHandle OpenWindow(int x, int y, int clientWidth, int clientHeight, const std::string& title,
                        unsigned style);
void CloseWindow(WindowHandle window);
bool WindowExists(WindowHandle window);
void SetWindowTitle(WindowHandle window, const std::string& title);
void SetWindowColor(WindowHandle window, int red, int green, int blue);
void SetWindowRightToLeft(WindowHandle window);
enum class WindowState { Normal, Maximized, Minimized };
void SetWindowState(WindowHandle window, WindowState state);
WindowState GetWindowState(WindowHandle window);
void SetWindowTopmost(WindowHandle window, bool topmost);
void ActivateWindow(WindowHandle window);  // bring to the front and focus
void ResizeWindowClient(WindowHandle window, int clientWidth, int clientHeight);
void MoveWindowTo(WindowHandle window, int x, int y);  // outer frame's top-left corner
struct Size {
  int width = 0;
  int height = 0;
};
Size WindowOuterSize(WindowHandle window);
Size WindowClientSize(WindowHandle window);
Size PrimaryScreenSize();

// The window's own menu (the system menu): entries raise kSystemCommandMessage with
// the entry's identifier as wParam into the installed message hook.
MenuHandle WindowSystemMenu(WindowHandle window);
MenuHandle CreatePopupMenu();
void AppendMenuSeparator(MenuHandle menu);
void AppendMenuItem(MenuHandle menu, int id, const std::string& text);
void AppendSubmenu(MenuHandle menu, MenuHandle submenu, const std::string& text);
using MessageHook = void (*)(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);
void InstallMessageHook(MessageHook hook);

// Waits for the next event of any of the program's windows. timeoutMs < 0 waits
// without limit. Returns the event's kind, or EventKind::None when the time ran out.
// Bridge calls, hooks and timers are dispatched while it waits.
EventKind WaitForEvent(int timeoutMs);
WindowHandle CurrentEventWindow();
ControlHandle CurrentEventControl();
int CurrentEventMenuItem();
int CurrentEventType();  // the kind of use within the event (click, change, ...); 0 when none

// A keyboard shortcut of a window that raises EventKind::Menu with the given item.
void AddKeyboardShortcut(WindowHandle window, int keyCode, int menuItem);

// Controls. Positions are in the client area of the window. Flags, combined with "|".
enum ControlFlag : unsigned {
  ControlAlignRight = 1u << 0,
  ControlWhiteBackground = 1u << 1,
  ControlDefaultButton = 1u << 2,
};
ControlHandle CreateButton(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                           unsigned flags = 0);
ControlHandle CreateCheckBox(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                             unsigned flags = 0);
ControlHandle CreateLabel(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                          unsigned flags = 0);
// A link-styled label: hand pointer, text colour `rgb`, black while the pointer is over it.
ControlHandle CreateLink(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                         uint32_t rgb);
ControlHandle CreatePicture(WindowHandle window, int x, int y, int w, int h, const Image& image);
ControlHandle CreateDropDownList(WindowHandle window, int x, int y, int w, int h);
ControlHandle CreateTextField(WindowHandle window, int x, int y, int w, int h);
ControlHandle CreateTextBox(WindowHandle window, int x, int y, int w, int h);  // read-only, wrapping
void AddListItem(ControlHandle list, const std::string& text);
// Check box: 1 ticked, 0 not. Drop-down list: the selected index, -1 for none.
int GetControlState(ControlHandle control);
void SetControlState(ControlHandle control, int state);
std::string GetControlText(ControlHandle control);
void SetControlText(ControlHandle control, const std::string& text);
void SetDefaultButton(ControlHandle button);

// Message boxes with one OK button. Flags, combined with "|".
enum BoxFlag : unsigned {
  BoxWarningIcon = 1u << 0,
  BoxErrorIcon = 1u << 1,
  BoxRightToLeft = 1u << 2,  // right-aligned, right-to-left reading
};
void ShowMessageBox(const std::string& title, const std::string& text, unsigned flags = 0);
// True where there is no screen for boxes (Linux without a display): a box's text
// then goes to standard error instead. Main thread.
bool MessageBoxesGoToStandardError();
// A message box as above, with work for while it holds the keyboard focus: `shown`
// runs once it has the focus (at once where the desktop needs none for the work, as
// the clipboard on Windows and X11), `answered` when it is answered, before it goes.
// Some desktops (Wayland) let a program see and take the clipboard only while one of
// its windows holds the focus.
void ShowMessageBoxWithFocus(const std::string& title, const std::string& text, unsigned flags,
                             const std::function<void()>& shown, const std::function<void()>& answered);
// A modal box with a label and an editable, pre-filled single-line field, caret at
// its end. Returns what the field holds when closed.
std::string ShowInputBox(const std::string& title, const std::string& label, const std::string& text);
// The save-file dialog with one filter; no read-only box, the folder must exist, no
// question before replacing. It starts in `startFolder` when that is an existing
// folder. Returns the chosen full path, or "" when cancelled.
std::string ShowSaveDialog(const std::string& title, const std::string& fileName,
                           const std::string& filterName, const std::string& filterPattern,
                           const std::string& startFolder = "");

}  // namespace platform
