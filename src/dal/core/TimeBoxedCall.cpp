/*
 * Starts detached worker threads, counts the ones no call waits for, and builds the error of a
 * call that ran out of time. Each job's Run tells its thread whether a caller was still waiting;
 * if not, the thread takes itself off the count that AbandonedWorkers reports.
 */
#include "dal/core/TimeBoxedCall.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace plugin::dal::core {

namespace {

// Workers whose call gave up on them and that have not returned yet.
constinit std::atomic<int> abandonedWorkers{0};

void WorkerMain(std::unique_ptr<detail::WorkerJob> job) {
  bool waitedFor = true;
  {
    const std::unique_ptr<detail::WorkerJob> owned = std::move(job);
    waitedFor = owned->Run();
  }
  // Only now has the worker let go of all it held.
  if (!waitedFor) {
    abandonedWorkers.fetch_sub(1);
  }
}

}  // namespace

namespace detail {

Error StartWorker(std::unique_ptr<WorkerJob> job) {
  try {
    std::thread(WorkerMain, std::move(job)).detach();
  } catch (const std::system_error& e) {
    return Errorf("start collector worker: %s", e.what());
  }
  return nullptr;
}

// RunTimeBoxed calls this with the call's mutex still held, so the worker cannot learn of the
// timeout and subtract itself before it was added.
void WorkerAbandoned() {
  abandonedWorkers.fetch_add(1);
}

Error StartUnwaitedWorker(std::unique_ptr<WorkerJob> job) {
  // Counted before the thread exists, as a quick worker could otherwise subtract first and take
  // the count below zero.
  abandonedWorkers.fetch_add(1);
  Error err = StartWorker(std::move(job));
  if (err) {
    abandonedWorkers.fetch_sub(1);
  }
  return err;
}

Error TimedOut(const TimeBox& box, logger::Log& log) {
  const std::string text = box.fixedTimeoutError.empty() ? Sprintf(box.timeoutFormat, FormatDuration(box.limit))
                                                         : std::string(box.fixedTimeoutError);
  if (box.logTimeout) {
    const std::string logged = box.fixedTimeoutLog.empty() ? text : std::string(box.fixedTimeoutLog);
    log.Error(clar::CurrentTransactionID(), clar::kFetchErrorCode, "%s", logged);
  }
  return Error(std::make_shared<TimeoutError>(text));
}

}  // namespace detail

int AbandonedWorkers() {
  return abandonedWorkers.load();
}

}  // namespace plugin::dal::core
