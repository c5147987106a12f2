// The relay's workers: the page's requests wait in one queue and at most
// kProxyWorkerLimit threads carry them out; each answer goes back to the main thread.
#include <utility>

#include "bridge/proxy.h"
#include "bridge/replies.h"
#include "bridge/workers.h"

namespace bridge {

namespace {
WorkerSet relayWorkers{kProxyWorkerLimit, nullptr};
}  // namespace

void StartProxyRequest(const std::string& requestId, const std::string& description,
                       std::function<void(const std::string& script)> deliver) {
  bool queued = QueueWork(relayWorkers, [requestId, description, deliver](const std::atomic<bool>& abandon) {
    std::string script = ProxyAnswerScript(requestId, description, &abandon);
    return MainThreadPart([deliver, script = std::move(script)] { deliver(script); });
  });
  // No worker and none to be had: the page still gets its one answer, status 0.
  if (!queued) deliver(HttpReply(requestId, 0, ""));
}

bool StopProxyRequests(long waitMs) { return StopWork(relayWorkers, waitMs); }

bool WaitForProxyRequests(long waitMs) { return WaitForWork(relayWorkers, waitMs); }

}  // namespace bridge
