// Holds the file copies of OsCopyFileReplacing (the automatic backup's) at their
// first piece, through the platform's test hook, until the test releases them or the
// copy is told to abandon; for tests of what goes on while a copy is slow.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/os.h"

class HeldCopies {
 public:
  HeldCopies() {
    platform::detail::SetCopyPieceHook([this](const std::atomic<bool>* abandon) { Hold(abandon); });
  }
  ~HeldCopies() {
    Release();
    platform::detail::SetCopyPieceHook(nullptr);
  }
  HeldCopies(const HeldCopies&) = delete;
  HeldCopies& operator=(const HeldCopies&) = delete;

  // Lets every held copy and every later one go on.
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits at most waitMs until `count` copies have reached their first piece.
  bool WaitUntilHeld(int count, long waitMs = 10000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return held_ >= count; });
  }
  // The thread of the last copy that reached a piece.
  std::thread::id CopyThread() {
    std::lock_guard<std::mutex> hold(lock_);
    return thread_;
  }

 private:
  void Hold(const std::atomic<bool>* abandon) {
    std::unique_lock<std::mutex> hold(lock_);
    thread_ = std::this_thread::get_id();
    if (released_) return;
    ++held_;
    changed_.notify_all();
    // The abandon flag is no condition variable's: look at it now and then. A copy
    // on the test's own thread (which nothing could release) goes on after a while.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!released_ && !(abandon && abandon->load()) && std::chrono::steady_clock::now() < giveUp)
      changed_.wait_for(hold, std::chrono::milliseconds(5));
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
  int held_ = 0;
  std::thread::id thread_;
};
