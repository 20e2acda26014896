#pragma once

// Runs one collector on a worker thread and waits for it at most a fixed
// time. The worker is detached: when the time passes first the caller goes
// on with an empty result and a timeout error, and the worker runs to its
// own end. Everything the worker touches (its result slots, the completion
// signal, the collector's captures, the logger) is owned through shared
// pointers, so an abandoned worker never touches the caller's memory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/clar/TransactionId.h"
#include "common/exception/Error.h"
#include "common/exception/Fault.h"
#include "common/format/Formatter.h"
#include "common/runtime/logger/Log.h"
#include "common/timeutil/Time.h"
#include "model/Codes.h"

namespace plugin::dal {

using model::kFetchErrorCode;

// How one time-boxed getter behaves.
struct TimeBox {
  std::chrono::milliseconds limit;
  // Filled with the limit in duration notation ("15s", "1m0s").
  std::string_view timeoutFormat;
  bool logTimeout = true;
  // Filled with the fault's description and the stack trace.
  std::string_view faultFormat;
  // Fixed texts instead of the timeout format, for getters that log and
  // return texts without the limit.
  std::string_view fixedTimeoutLog;
  std::string_view fixedTimeoutError;
};

namespace detail {

// Workers whose call gave up on them and that have not finished yet.
inline std::atomic<int> abandonedWorkers{0};

enum class Outcome { Pending, Done, TimedOut };

template <class T>
struct CallState {
  std::mutex mutex;
  std::condition_variable signal;
  Outcome outcome = Outcome::Pending;
  T result{};
  Error err;

  // The first raise decides; later ones are ignored.
  bool Raise(Outcome value) {
    {
      const std::lock_guard lock(mutex);
      if (outcome != Outcome::Pending) {
        return false;
      }
      outcome = value;
    }
    signal.notify_all();
    return true;
  }
};

}  // namespace detail

// Runs `collector` (a callable returning Result<T>, owning whatever it
// captures) under `box`. `extra` runs on the worker after the collector and
// may amend the slots (result and error) before completion is signalled.
template <class T, class Collector, class Extra>
[[nodiscard]] Result<T> RunTimeBoxed(const TimeBox& box, std::shared_ptr<logger::Log> log, Collector collector,
                                     Extra extra) {
  auto state = std::make_shared<detail::CallState<T>>();
  const std::string faultFormat(box.faultFormat);
  std::thread worker([state, log, faultFormat, collector = std::move(collector), extra = std::move(extra)]() mutable {
    auto fault = exception::CaptureFault([&] {
      auto [value, err] = collector();
      extra(value, err);
      const std::lock_guard lock(state->mutex);
      if (state->outcome == detail::Outcome::Pending) {
        state->result = std::move(value);
        state->err = std::move(err);
      }
    });
    if (fault) {
      log->Error(clar::CurrentTransactionID(), kFetchErrorCode, logger::LogFormat(faultFormat), fault->description,
                 fault->stack);
    }
    if (!state->Raise(detail::Outcome::Done)) {
      detail::abandonedWorkers.fetch_sub(1);
    }
  });
  worker.detach();

  std::unique_lock lock(state->mutex);
  const bool done = state->signal.wait_for(lock, box.limit, [&] { return state->outcome != detail::Outcome::Pending; });
  if (done) {
    return {std::move(state->result), std::move(state->err)};
  }
  state->outcome = detail::Outcome::TimedOut;
  detail::abandonedWorkers.fetch_add(1);
  lock.unlock();

  const std::string limit = FormatDuration(box.limit);
  const std::string text =
      box.fixedTimeoutError.empty() ? Sprintf(box.timeoutFormat, limit) : std::string(box.fixedTimeoutError);
  if (box.logTimeout) {
    const std::string logged = box.fixedTimeoutLog.empty() ? text : std::string(box.fixedTimeoutLog);
    log->Error(clar::CurrentTransactionID(), kFetchErrorCode, "%s", logged);
  }
  return {T{}, MakeError(text)};
}

// How many workers of timed-out calls are still running.
[[nodiscard]] inline int AbandonedWorkers() {
  return detail::abandonedWorkers.load();
}

template <class T, class Collector>
[[nodiscard]] Result<T> RunTimeBoxed(const TimeBox& box, std::shared_ptr<logger::Log> log, Collector collector) {
  return RunTimeBoxed<T>(box, std::move(log), std::move(collector), [](T&, Error&) {});
}

}  // namespace plugin::dal
