// The workers behind WorkerSet: one queue, threads started as jobs come (up to the
// set's limit), each job's main-thread part handed to the main thread.
#include "bridge/workers.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/main_thread.h"

namespace bridge {

// Workers and main-thread parts on their way hold it, so it outlives a stop that
// did not wait for them.
struct WorkerRun {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<WorkerJob> queue;
  int workers = 0;  // threads started that have not left
  int running = 0;  // jobs taken whose main-thread part is not yet handed over
  bool stopped = false;
  std::atomic<bool> abandon{false};  // set with `stopped`; read by jobs and their parts
};

namespace {

void Work(const std::shared_ptr<WorkerRun>& run) {
  std::unique_lock<std::mutex> hold(run->lock);
  for (;;) {
    run->changed.wait(hold, [&] { return run->stopped || !run->queue.empty(); });
    if (run->stopped) break;
    WorkerJob job = std::move(run->queue.front());
    run->queue.pop_front();
    ++run->running;
    hold.unlock();
    MainThreadPart part = job(run->abandon);
    job = nullptr;  // what the job holds goes here, on the worker
    if (part)
      platform::RunOnMainThread([run, part = std::move(part)] {
        if (!run->abandon.load()) part();
      });
    hold.lock();
    --run->running;
    run->changed.notify_all();
  }
  --run->workers;
  run->changed.notify_all();
}

// Starts one more worker; false when the system gives no thread. Holds run->lock.
bool StartWorker(const std::shared_ptr<WorkerRun>& run) {
  try {
    std::thread([run] { Work(run); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  ++run->workers;
  return true;
}

}  // namespace

bool QueueWork(WorkerSet& set, WorkerJob job) {
  if (!set.run) set.run = std::make_shared<WorkerRun>();
  WorkerRun& run = *set.run;
  std::lock_guard<std::mutex> hold(run.lock);
  int idle = run.workers - run.running;
  bool started = idle > int(run.queue.size()) || run.workers >= set.limit || StartWorker(set.run);
  if (!started && run.workers == 0) return false;
  run.queue.push_back(std::move(job));
  run.changed.notify_one();
  return true;
}

bool StopWork(WorkerSet& set, long waitMs) {
  if (!set.run) return true;
  std::shared_ptr<WorkerRun> run = std::move(set.run);
  set.run.reset();
  std::deque<WorkerJob> dropped;  // destroyed outside the lock
  std::unique_lock<std::mutex> hold(run->lock);
  run->stopped = true;
  run->abandon = true;
  dropped.swap(run->queue);
  run->changed.notify_all();
  return run->changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return run->workers == 0; });
}

bool WaitForWork(WorkerSet& set, long waitMs) {
  if (!set.run) return true;
  WorkerRun& run = *set.run;
  std::unique_lock<std::mutex> hold(run.lock);
  return run.changed.wait_for(hold, std::chrono::milliseconds(waitMs),
                              [&] { return run.queue.empty() && run.running == 0; });
}

}  // namespace bridge
