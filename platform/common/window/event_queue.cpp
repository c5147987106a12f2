/*
 * Holds window events in arrival order and serves them one at a time: taking an event copies it
 * into the current record, which the Current functions read until the next take. Nothing here
 * locks.
 */
#include "platform/common/window/event_queue.h"

#include <deque>

namespace platform {

namespace {
struct QueuedEvent {
  EventKind code = EventKind::None;
  WindowHandle window = 0;
  ControlHandle control = 0;
  int menuItem = 0;
};

std::deque<QueuedEvent> events;
QueuedEvent current;
bool closed = false;
int nextHandle = 1;
}  // namespace

int NewPlatformHandle() { return nextHandle++; }

void QueueEvent(EventKind code, WindowHandle window, ControlHandle control, int menuItem) {
  if (!closed) events.push_back({code, window, control, menuItem});
}

bool EventsQueued() { return !events.empty(); }

void DropWindowEvents(WindowHandle window) {
  // erase returns the element after the removed one, so the loop steps forward only when it keeps
  // an event.
  for (auto it = events.begin(); it != events.end();) it = it->window == window ? events.erase(it) : it + 1;
}

void CloseEventQueue() {
  closed = true;
  events.clear();
}

EventKind TakeQueuedEvent() {
  if (events.empty()) {
    // Resets the current event, so no handle from the previous one lingers.
    current = QueuedEvent();
    return EventKind::None;
  }
  current = events.front();
  events.pop_front();
  return current.code;
}

WindowHandle CurrentEventWindow() { return current.window; }
ControlHandle CurrentEventControl() { return current.control; }
int CurrentEventMenuItem() { return current.menuItem; }
int CurrentEventType() { return 0; }

}  // namespace platform
