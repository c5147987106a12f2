// The main thread's work through a message-only window that the event wait, and
// every modal loop, dispatches.
#include "platform/main_thread.h"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/window/win32_internal.h"

namespace platform {

namespace {
constexpr UINT kWorkMessage = WM_APP + 1;
constexpr wchar_t kWorkClass[] = L"QuorinMainThreadWork";

std::mutex queueLock;
std::deque<std::function<void()>> queued;

LRESULT CALLBACK WorkProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWorkMessage) {
    RunQueuedMainThreadWork();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Static objects are made before main, on the main thread, which then owns the window.
const std::thread::id mainThread = std::this_thread::get_id();
const HWND workWindow = MakeMessageWindow(kWorkClass, WorkProcedure);
}  // namespace

HWND MakeMessageWindow(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);
  return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

void RunQueuedMainThreadWork() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> hold(queueLock);
      if (queued.empty()) return;
      work = std::move(queued.front());
      queued.pop_front();
    }
    work();
  }
}

void RunOnMainThread(std::function<void()> work) {
  if (std::this_thread::get_id() == mainThread) {
    work();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(queueLock);
    queued.push_back(std::move(work));
  }
  PostMessageW(workWindow, kWorkMessage, 0, 0);
}

}  // namespace platform
