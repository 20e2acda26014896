/*
 * Checks that one full run of lshw, started by StartHardwareListing, answers requests for
 * different node classes with the view ClassView cuts from the whole XML. Two tests take the
 * listing from a FakeMachine's canned command; the last puts in an Env that holds the listing back
 * until the test opens it. The answers or the Env are in place before the listing is started, so
 * that the run finds them.
 */
#include "dal/lshw/ListingRun.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "dal/lshw/ClassView.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::dal::lshw {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kListing = {"-xml", "-quiet"};

std::string FullListing() {
  return testsupport::ReadFile(testsupport::Fixture("lshw/virtio-vm/full.xml"));
}

TEST(ListingRun, OneRunServesEveryClass) {
  testsupport::FakeMachine machine("lshw");
  machine.env->SetCommand("lshw", kListing, FullListing());
  const auto listing = StartHardwareListing(machine.context);
  for (const std::vector<std::string>& classes :
       {std::vector<std::string>{"system"}, {"bus"}, {"disk", "volume"}, {"display"}, {"network"}}) {
    auto [view, err] = listing->ClassOutput(classes, 60s);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(view, ClassView(FullListing(), classes).value) << classes.front();
  }
  // Five requests leave one call on record, so the later ones were served from the listing already
  // taken.
  EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{"lshw -xml -quiet"});
}

// The collectors tell a lister that did not run from one whose output they
// cannot read, as they tell their own class runs apart.
TEST(ListingRun, FailuresReachEveryCollector) {
  struct Case {
    const char* what;
    bool canned;
    std::string out;
    Error err;
    // Only a command that is missing or fails is an error. Blank or unreadable output gives an
    // empty view without one.
    bool wantErr;
  };
  const Case cases[] = {
      {"missing", false, "", nullptr, true},
      {"fails", true, "", MakeError("exit status 3"), true},
      {"prints nothing", true, "", nullptr, false},
      {"prints garbage", true, "\x01<list><node class=\"system\">", nullptr, false},
  };
  for (const Case& c : cases) {
    testsupport::FakeMachine machine("lshw");
    if (c.canned) {
      machine.env->SetCommand("lshw", kListing, c.out, c.err);
    }
    const auto listing = StartHardwareListing(machine.context);
    // Both classes are asked of the same listing, so a failure has to be kept for the second
    // caller and not handed out once.
    for (const char* nodeClass : {"system", "network"}) {
      auto [view, err] = listing->ClassOutput({nodeClass}, 60s);
      EXPECT_EQ(static_cast<bool>(err), c.wantErr) << c.what;
      EXPECT_EQ(view, "") << c.what;
    }
  }
}

// A lister that does not end in time: each collector gives up after its own
// limit, and a later one still gets the listing once it ends.
class GatedEnv final : public env::Env, public env::FactoryEnv {
 public:
  explicit GatedEnv(std::string out) : state_(std::make_shared<State>()) { state_->out = std::move(out); }
  void Open() {
    {
      const std::lock_guard lock(state_->mu);
      state_->open = true;
    }
    state_->opened.notify_all();
  }
  std::unique_ptr<env::Env> GetEnv() override { return std::make_unique<GatedEnv>(*this); }
  Result<std::unique_ptr<Reader>> GetCommandReader(const std::string& /*program*/,
                                                   const std::vector<std::string>& /*args*/) override {
    std::unique_lock lock(state_->mu);
    // The predicate lets a call that comes after Open pass at once and covers spurious wakeups.
    // The wait has no limit of its own.
    state_->opened.wait(lock, [this] { return state_->open; });
    return {std::make_unique<StringReader>(state_->out), nullptr};
  }
  Result<std::string> ExecuteBash(const std::string& /*command*/) override { return {"", MakeError("no bash")}; }
  Result<std::string> ExecuteBashWithin(const std::string& command, std::chrono::milliseconds /*limit*/) override {
    return ExecuteBash(command);
  }
  // The limit is ignored, so the 1ms in the test below can only be the collector's wait, not the
  // command's.
  Result<std::unique_ptr<Reader>> GetCommandReaderWithin(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         std::chrono::milliseconds /*limit*/) override {
    return GetCommandReader(program, args);
  }
  Result<std::unique_ptr<Reader>> GetDirectoryFileCount(
      const std::string& /*format*/, const std::vector<std::vector<std::string>>& /*lists*/) override {
    return {nullptr, MakeError("no listing")};
  }
  Result<std::string> GetExeDir() override { return {"", nullptr}; }
  Result<std::unique_ptr<Reader>> GetFileReader(const std::string& /*path*/) override {
    return {nullptr, MakeError("no files")};
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable opened;
    bool open = false;
    std::string out;
  };
  // Shared between copies, because GetEnv hands out a copy and Open on the test's object must wake
  // a reader waiting in it. It also keeps the mutex alive for as long as a copy uses it.
  std::shared_ptr<State> state_;
};

TEST(ListingRun, EachCollectorWaitsOnlyItsOwnLimit) {
  testsupport::FakeMachine machine("lshw");
  auto gated = std::make_shared<GatedEnv>(FullListing());
  machine.context->Env = gated;
  const auto listing = StartHardwareListing(machine.context);
  // The gate is still shut, so this request runs out of time. That ends only this wait: the same
  // class asked again after Open gets its view.
  auto [early, earlyErr] = listing->ClassOutput({"network"}, 1ms);
  ASSERT_TRUE(earlyErr);
  EXPECT_EQ(earlyErr.Text(), "lshw: no listing within 1ms");
  EXPECT_EQ(early, "");
  gated->Open();
  auto [late, lateErr] = listing->ClassOutput({"network"}, 60s);
  ASSERT_FALSE(lateErr) << lateErr.Text();
  EXPECT_EQ(late, ClassView(FullListing(), std::vector<std::string>{"network"}).value);
}

}  // namespace
}  // namespace plugin::dal::lshw
