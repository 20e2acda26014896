#pragma once

// Runs one collector on a worker thread and waits for it at most a fixed
// time. The worker is detached: when the time passes first the caller goes
// on with an empty result and a timeout error, and the worker runs to its
// own end.
//
// A worker can outlive its caller, so it may touch only what it owns: the
// machine context (shared), its own copies of the collector's inputs, and
// the call's slots (shared). The collector is a plain function, not a
// closure: a capture of the caller's stack or of the facade does not
// compile, and neither does an input that is a pointer or a view.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Error.h"
#include "common/exception/Fault.h"
#include "common/format/Formatter.h"
#include "common/runtime/logger/Log.h"
#include "common/timeutil/Time.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::core {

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

// The error of a call whose limit passed before its collector returned;
// its text is the box's timeout text. Callers that treat a collector's
// error as a partial answer tell a timeout apart by it.
class TimeoutError final : public ErrorObject {
 public:
  explicit TimeoutError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string Text() const override { return text_; }

 private:
  std::string text_;
};

[[nodiscard]] inline bool IsTimeout(const Error& err) {
  return err.As<TimeoutError>() != nullptr;
}

namespace detail {

template <class T>
inline constexpr bool kIsReferenceLike = std::is_pointer_v<T> || std::is_member_pointer_v<T>;
template <class T>
inline constexpr bool kIsReferenceLike<std::reference_wrapper<T>> = true;
template <class C, class Tr>
inline constexpr bool kIsReferenceLike<std::basic_string_view<C, Tr>> = true;
template <class T, std::size_t N>
inline constexpr bool kIsReferenceLike<std::span<T, N>> = true;

}  // namespace detail

// An input a worker may hold: a value it owns, not a way into the caller's
// memory.
template <class T>
concept WorkerOwned = std::is_object_v<T> && std::is_copy_constructible_v<T> && !detail::kIsReferenceLike<T>;

namespace detail {

enum class Outcome { Pending, Done, TimedOut };

template <class T>
struct CallState {
  std::mutex mutex;
  std::condition_variable signal;
  Outcome outcome = Outcome::Pending;
  T result{};
  Error err;

  // Fills the slots unless the caller gave up already.
  void Store(T value, Error error) {
    const std::lock_guard lock(mutex);
    if (outcome == Outcome::Pending) {
      result = std::move(value);
      err = std::move(error);
    }
  }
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

// What a worker thread runs; it owns everything it touches.
class WorkerJob {
 public:
  virtual ~WorkerJob() = default;
  // Runs the collector; false when the call had given up on it.
  virtual bool Run() = 0;
};

// Starts `job` on a detached thread. The thread releases the job (and so
// everything it holds) before it counts itself as ended.
[[nodiscard]] Error StartWorker(std::unique_ptr<WorkerJob> job);
// Counts a worker whose call gave up on it.
void WorkerAbandoned();
// Starts `job` on a detached thread that no call waits for; until it
// returns it counts as abandoned, so the program does not run its
// destructors under it. Its Run returns false.
[[nodiscard]] Error StartUnwaitedWorker(std::unique_ptr<WorkerJob> job);

template <class T, class... Args>
class CollectorJob final : public WorkerJob {
 public:
  using Collector = Result<T> (*)(const MachineContext&, const Args&...);

  CollectorJob(std::shared_ptr<CallState<T>> state, std::shared_ptr<const MachineContext> machine, Collector collector,
               std::string_view faultFormat, std::tuple<Args...> args)
      : state_(std::move(state)),
        machine_(std::move(machine)),
        collector_(collector),
        faultFormat_(faultFormat),
        args_(std::move(args)) {}

  bool Run() override {
    auto fault = exception::CaptureFault([this] {
      auto [value, err] =
          std::apply([this](const Args&... args) { return collector_(*machine_, args...); }, std::as_const(args_));
      state_->Store(std::move(value), std::move(err));
    });
    if (fault) {
      machine_->Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode, logger::LogFormat(faultFormat_),
                           fault->description, fault->stack);
    }
    return state_->Raise(Outcome::Done);
  }

 private:
  std::shared_ptr<CallState<T>> state_;
  std::shared_ptr<const MachineContext> machine_;
  Collector collector_;
  std::string faultFormat_;
  std::tuple<Args...> args_;
};

// The timeout error (and its log entry) of `box`.
[[nodiscard]] Error TimedOut(const TimeBox& box, logger::Log& log);

}  // namespace detail

// Runs `collector(*machine, args...)` under `box` on a worker of its own.
// Returns the collector's result and error; after the limit, an empty
// result and the timeout error. A fault inside the collector is logged with
// the box's fault format and gives an empty result and no error. A worker
// that cannot be started is an error of this call.
template <class T, WorkerOwned... Args>
[[nodiscard]] Result<T> RunTimeBoxed(const TimeBox& box, std::shared_ptr<const MachineContext> machine,
                                     Result<T> (*collector)(const MachineContext&, const Args&...),
                                     std::type_identity_t<Args>... args) {
  auto state = std::make_shared<detail::CallState<T>>();
  auto log = machine->Log;
  Error startErr = detail::StartWorker(std::make_unique<detail::CollectorJob<T, Args...>>(
      state, std::move(machine), collector, box.faultFormat, std::tuple<Args...>(std::move(args)...)));
  if (startErr) {
    return {T{}, std::move(startErr)};
  }

  std::unique_lock lock(state->mutex);
  const bool done = state->signal.wait_for(lock, box.limit, [&] { return state->outcome != detail::Outcome::Pending; });
  if (done) {
    return {std::move(state->result), std::move(state->err)};
  }
  state->outcome = detail::Outcome::TimedOut;
  detail::WorkerAbandoned();
  lock.unlock();
  return {T{}, detail::TimedOut(box, *log)};
}

// How many workers of timed-out calls have not yet returned.
[[nodiscard]] int AbandonedWorkers();

}  // namespace plugin::dal::core
