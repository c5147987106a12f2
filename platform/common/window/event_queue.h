// The queue of window events that WaitForEvent serves, the current event, and the
// handle counter, shared by the window backends (platform/gtk, platform/win32/window):
// a backend queues what its windows and controls raise and, at the end of its wait,
// takes the next event. Main thread only.
#pragma once

#include "platform/window.h"

namespace platform {

// A new handle for a window, control, menu or web view (one counter for all).
int NewPlatformHandle();
// Puts an event at the end of the queue; nothing once the queue is closed.
void QueueEvent(EventKind code, WindowHandle window, ControlHandle control = 0, int menuItem = 0);
bool EventsQueued();
// Drops the queued events of a closed window.
void DropWindowEvents(WindowHandle window);
// Drops every queued event and takes no more: the windowing stopped.
void CloseEventQueue();
// The first queued event becomes the current one (CurrentEventWindow and the others
// of platform/window.h); returns its kind, or EventKind::None, with no current event, when
// none is queued.
EventKind TakeQueuedEvent();

}  // namespace platform
