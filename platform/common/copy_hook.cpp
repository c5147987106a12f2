/*
 * Holds one process-wide callback behind a lock. RunCopyPieceHook calls a copy after releasing
 * hookLock, so a running hook may itself call SetCopyPieceHook without deadlock; an empty function
 * turns the hook off.
 */
#include "platform/common/copy_hook.h"

#include <mutex>
#include <utility>

#include "platform/os.h"

namespace platform::detail {

namespace {
std::mutex hookLock;
std::function<void(const std::atomic<bool>*)> copyPieceHook;
}  // namespace

void SetCopyPieceHook(std::function<void(const std::atomic<bool>* abandon)> hook) {
  std::lock_guard<std::mutex> hold(hookLock);
  copyPieceHook = std::move(hook);
}

void RunCopyPieceHook(const std::atomic<bool>* abandon) {
  std::function<void(const std::atomic<bool>*)> hook;
  {
    std::lock_guard<std::mutex> hold(hookLock);
    hook = copyPieceHook;
  }
  if (hook) hook(abandon);
}

}  // namespace platform::detail
