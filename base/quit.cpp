#include "base/quit.h"

#include <atomic>

namespace base {

namespace {
constexpr int NoRequest = -1;
// Lock-free, so a signal handler may ask too.
std::atomic<int> requestedStatus{NoRequest};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void RequestQuit(int status) {
  int expected = NoRequest;
  requestedStatus.compare_exchange_strong(expected, status < 0 ? 1 : status);
}

bool QuitRequested() { return requestedStatus.load() != NoRequest; }

int TakeQuitRequest() { return requestedStatus.exchange(NoRequest); }

}  // namespace base
