// What the files of the GTK backend share: the window records (the event queue and
// the handle counter are platform/common/window/event_queue.h). Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/common/window/event_queue.h"
#include "platform/window.h"

namespace platform {

// The GtkWindow of an open window, or nullptr.
GtkWidget* WindowWidget(WindowHandle window);
// The window's client area, where controls are placed at pixel positions.
GtkWidget* WindowCanvas(WindowHandle window);
// The open window whose GtkWindow holds `widget`, or 0.
WindowHandle WindowOfWidget(GtkWidget* widget);
// The window a dialog belongs to: the active one of the program, else the one that
// last held the focus, else the oldest visible one; nullptr when none is shown.
GtkWindow* DialogParent();

// Places a control in the client area at (x, y) with the size w x h, shown.
void PlaceControl(WindowHandle window, GtkWidget* control, int x, int y, int w, int h);
// Adds style sheet text that applies to this widget alone.
void StyleWidget(GtkWidget* widget, const std::string& css);
// Marks the widget, and everything inside it, right-to-left.
void SetRightToLeft(GtkWidget* widget);

// The note a run leaves while its first web view has not yet shown its first page;
// found at the next start, it turns the engine's DMA-BUF renderer off.
std::string FirstFrameNotePath();

// Opens the display at the first call (the start of the toolkit does not); false,
// and said once on standard error, when there is none. Everything that shows a
// window, a box or uses the clipboard asks first.
bool HaveDisplay();

// Started with --automation: WebDriver may drive the main web view.
bool AutomationMode();
// True once StopWindowing began: signal handlers then queue nothing.
bool WindowingStopped();

}  // namespace platform
