// Work that bridge calls hand off the main thread (the relay's exchanges, the
// automatic backup's copy): jobs wait in one queue per kind of work, at most that
// kind's number of threads carry them out in the order they came, and what a job
// leaves for the main thread runs there, through RunOnMainThread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace bridge {

// What a job leaves for the main thread (its answer); may be empty.
using MainThreadPart = std::function<void()>;
// One job. Runs on a worker; `abandon` turns true when its kind of work is stopped,
// and the job should then end soon. Its main-thread part is dropped in that case.
using WorkerJob = std::function<MainThreadPart(const std::atomic<bool>& abandon)>;

struct WorkerRun;  // one run of a kind of work, from its first job to its stop

// One kind of work and its bound; a global of the module that owns the work.
struct WorkerSet {
  int limit = 1;  // threads at most; with 1 the jobs run one after the other
  std::shared_ptr<WorkerRun> run;  // main thread only
};

// Queues the job and returns at once; false when no thread could be had for it (the
// job is then not queued and never runs). Main thread.
bool QueueWork(WorkerSet& set, WorkerJob job);
// Drops the queued jobs, tells the running ones to abandon (their main-thread parts
// never run) and waits at most waitMs for the workers to leave; true when they all
// left. A later job starts the set afresh. Main thread.
bool StopWork(WorkerSet& set, long waitMs);
// Waits at most waitMs until no job is queued or running and every main-thread part
// has been handed to the main thread; true when so. Main thread.
bool WaitForWork(WorkerSet& set, long waitMs);

}  // namespace bridge
