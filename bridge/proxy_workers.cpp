// The relay's workers: the page's requests wait in one queue and at most
// kProxyWorkerLimit threads carry them out; each answer goes back to the main thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge/proxy.h"
#include "bridge/replies.h"
#include "platform/main_thread.h"

namespace bridge {

namespace {

struct ProxyJob {
  std::string requestId;
  std::string description;
  std::function<void(const std::string& script)> deliver;
};

// One run of the relay, from its first request to its stop. Workers and answers on
// their way to the main thread hold it, so it outlives a stop that did not wait for them.
struct Relay {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<ProxyJob> queue;
  int workers = 0;  // threads started that have not left
  int running = 0;  // requests taken whose answer is not yet handed over
  bool stopped = false;
  std::atomic<bool> abandon{false};  // set with `stopped`; read by exchanges and answers
};

std::shared_ptr<Relay> relay;  // main thread only

void Work(const std::shared_ptr<Relay>& run) {
  std::unique_lock<std::mutex> hold(run->lock);
  for (;;) {
    run->changed.wait(hold, [&] { return run->stopped || !run->queue.empty(); });
    if (run->stopped) break;
    ProxyJob job = std::move(run->queue.front());
    run->queue.pop_front();
    ++run->running;
    hold.unlock();
    std::string script = ProxyAnswerScript(job.requestId, job.description, &run->abandon);
    platform::RunOnMainThread([run, deliver = std::move(job.deliver), script = std::move(script)] {
      if (!run->abandon.load()) deliver(script);
    });
    hold.lock();
    --run->running;
    run->changed.notify_all();
  }
  --run->workers;
  run->changed.notify_all();
}

// Starts one more worker; false when the system gives no thread. Holds run->lock.
bool StartWorker(const std::shared_ptr<Relay>& run) {
  try {
    std::thread([run] { Work(run); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  ++run->workers;
  return true;
}

}  // namespace

void StartProxyRequest(const std::string& requestId, const std::string& description,
                       std::function<void(const std::string& script)> deliver) {
  if (!relay) relay = std::make_shared<Relay>();
  {
    std::lock_guard<std::mutex> hold(relay->lock);
    int idle = relay->workers - relay->running;
    bool started = idle > int(relay->queue.size()) || relay->workers >= kProxyWorkerLimit || StartWorker(relay);
    if (started || relay->workers > 0) {
      relay->queue.push_back({requestId, description, std::move(deliver)});
      relay->changed.notify_one();
      return;
    }
  }
  // No worker and none to be had: the page still gets its one answer, status 0.
  deliver(HttpReply(requestId, 0, ""));
}

bool StopProxyRequests(long waitMs) {
  if (!relay) return true;
  std::shared_ptr<Relay> run = std::move(relay);
  relay.reset();
  std::deque<ProxyJob> dropped;  // destroyed outside the lock
  std::unique_lock<std::mutex> hold(run->lock);
  run->stopped = true;
  run->abandon = true;
  dropped.swap(run->queue);
  run->changed.notify_all();
  return run->changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return run->workers == 0; });
}

bool WaitForProxyRequests(long waitMs) {
  if (!relay) return true;
  std::unique_lock<std::mutex> hold(relay->lock);
  return relay->changed.wait_for(hold, std::chrono::milliseconds(waitMs),
                                 [&] { return relay->queue.empty() && relay->running == 0; });
}

}  // namespace bridge
