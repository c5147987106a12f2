// Handing work to the main thread, where every window, dialog, box and web view call
// belongs. Backends: platform/gtk (the GLib main context), platform/win32/window (a
// message-only window that every message loop dispatches) and platform/fake (a queue
// that the fake event wait drains).
#pragma once

#include <functional>

namespace platform {

// Runs `work` on the main thread: later, while the main thread waits for events, when
// called from another thread; at once when called on the main thread. Works queued
// from one thread run in the order they were queued. Any thread.
void RunOnMainThread(std::function<void()> work);

}  // namespace platform
