#include "dal/lshw/ListingRun.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/exception/Fault.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/timeutil/Time.h"
#include "dal/core/TimeBoxedCall.h"
#include "dal/lshw/ClassView.h"

namespace plugin::dal::lshw {

namespace {

// What the listing came to; written once, by the worker, under the lock.
struct Outcome {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  Error runErr;                  // the lister could not be run or failed
  std::optional<FullTree> tree;  // none when its output could not be read
};

class ListingJob final : public core::detail::WorkerJob {
 public:
  ListingJob(std::shared_ptr<Outcome> outcome, std::shared_ptr<const core::MachineContext> machine)
      : outcome_(std::move(outcome)), machine_(std::move(machine)) {}

  bool Run() override {
    Error runErr;
    std::optional<FullTree> tree;
    auto fault = exception::CaptureFault([&] {
      auto [reader, err] = machine_->Env->GetEnv()->GetCommandReader("lshw", {"-xml", "-quiet"});
      if (err) {
        runErr = err;
        return;
      }
      auto [xml, readErr] = ReadAll(*reader);
      reader.reset();
      if (readErr) {
        runErr = readErr;
        return;
      }
      // The text goes as soon as it is parsed: only the tree is kept.
      auto [parsed, parseErr] = FullTree::Parse(std::exchange(xml, {}));
      if (!parseErr) {
        tree = std::move(parsed);
      }
    });
    if (fault) {
      runErr = MakeError(fault->description);
    }
    {
      const std::lock_guard lock(outcome_->mutex);
      outcome_->runErr = std::move(runErr);
      outcome_->tree = std::move(tree);
      outcome_->done = true;
    }
    outcome_->ended.notify_all();
    return false;  // nobody waits for this worker itself
  }

 private:
  std::shared_ptr<Outcome> outcome_;
  std::shared_ptr<const core::MachineContext> machine_;
};

class SharedListing final : public core::HardwareListing {
 public:
  explicit SharedListing(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}

  Result<std::string> ClassOutput(const std::vector<std::string>& classes,
                                  std::chrono::milliseconds limit) const override {
    std::unique_lock lock(outcome_->mutex);
    if (!outcome_->ended.wait_for(lock, limit, [this] { return outcome_->done; })) {
      return {"", Errorf("lshw: no listing within %s", FormatDuration(limit))};
    }
    lock.unlock();
    // Written once before done was set; only read from here on.
    if (outcome_->runErr) {
      return {"", outcome_->runErr};
    }
    const std::optional<FullTree>& tree = outcome_->tree;
    if (!tree.has_value()) {
      return {"", nullptr};
    }
    return {tree->ClassView(classes), nullptr};
  }

 private:
  std::shared_ptr<Outcome> outcome_;
};

}  // namespace

std::shared_ptr<const core::HardwareListing> StartHardwareListing(std::shared_ptr<const core::MachineContext> machine) {
  auto outcome = std::make_shared<Outcome>();
  if (Error err = core::detail::StartUnwaitedWorker(std::make_unique<ListingJob>(outcome, std::move(machine)))) {
    const std::lock_guard lock(outcome->mutex);
    outcome->runErr = err;
    outcome->done = true;
  }
  return std::make_shared<SharedListing>(std::move(outcome));
}

}  // namespace plugin::dal::lshw
