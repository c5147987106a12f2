// The main thread's work through the GLib main context that WaitForEvent runs.
#include "platform/main_thread.h"

#include <glib.h>

#include <thread>
#include <utility>

namespace platform {

namespace {
// Static objects are made before main, on the main thread.
const std::thread::id mainThread = std::this_thread::get_id();

gboolean RunWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void RunOnMainThread(std::function<void()> work) {
  if (std::this_thread::get_id() == mainThread) {
    work();
    return;
  }
  // An idle source of the default context, which only the main thread iterates; the
  // attach wakes a main thread that is waiting for events.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunWork, new std::function<void()>(std::move(work)), DeleteWork);
}

}  // namespace platform
