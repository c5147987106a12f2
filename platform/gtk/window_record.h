// What the window file, the window-menu file and the toolkit's start and end share:
// the record of each open window. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "platform/window.h"

namespace platform {

// A key that raises a menu item of its window (AddKeyboardShortcut).
struct Shortcut {
  unsigned keyValue;
  int menuItem;
};

struct WindowRecord {
  GtkWidget* window = nullptr;
  GtkWidget* header = nullptr;  // null for popup windows
  GtkWidget* canvas = nullptr;
  GtkWidget* menuButton = nullptr;
  GtkWidget* overlay = nullptr;  // windows without a caption: the canvas and the edge button
  MenuHandle systemMenu = 0;
  unsigned style = 0;
  bool resizable = true;
  Size client;          // the client size asked for or last seen
  Size notified;        // the client size of the last size event
  Size decoration;       // outer size minus client size in the normal state
  int frameLeft = 0;     // the border the window draws itself, left of and above
  int frameTop = 0;      // the header bar (or the client area when there is none)
  bool resizeWhenRestored = false;  // a client size waits for the window to leave maximised
  int resizeTriesLeft = 0;          // ... then is asked for again at layouts until it holds
  Size pendingClient;
  WindowState state = WindowState::Normal;
  std::vector<Shortcut> shortcuts;
  bool shown = false;  // false for a window opened hidden until ShowHiddenWindow
  int openedX = 0;     // where it was opened (the outer frame's top-left corner)
  int openedY = 0;
};

// The record of an open window, or nullptr.
WindowRecord* FindWindowRecord(WindowHandle window);
// The handle a signal handler was connected with (GINT_TO_POINTER(handle)).
inline WindowHandle WindowOfSignal(gpointer data) { return WindowHandle(GPOINTER_TO_INT(data)); }

// Forgets every window and destroys its widgets (the windowing stops).
void DestroyAllWindows();

// The window's key handler: the window-menu keys and the window's shortcuts.
// Connected to "key-press-event" with the window's handle as data.
gboolean OnWindowKey(GtkWidget* widget, GdkEventKey* event, gpointer data);

}  // namespace platform
