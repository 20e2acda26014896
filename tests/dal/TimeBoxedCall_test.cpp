/*
 * Tests RunTimeBoxed, which runs a collector on a worker and waits for it no longer than the box's
 * limit. A result in time comes back unchanged, a late one is replaced by an empty value and the
 * box's timeout error, and an exception ends the wait early. Log records go to a capturing writer,
 * so the tests can check both what the caller receives and what is logged. A late collector keeps
 * running after the call, so it must own whatever it uses.
 */
#include "dal/TimeBoxedCall.h"

#include <atomic>
#include <regex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "common/pluginUtils/Stream.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::dal {
namespace {

using namespace std::chrono_literals;

// Collects the log records a call writes.
class LogCapture final : public Writer {
 public:
  Error Write(std::string_view data) override {
    // Records may come from a worker while the test reads, so both methods take the lock, and Text
    // returns a copy made under it.
    const std::lock_guard lock(mutex_);
    text_.append(data);
    return nullptr;
  }
  std::string Text() {
    const std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Builds a logger whose output is discarded and then redirects it to the capture. Both are held
// through shared pointers, so a worker that still has the log can write after the test has ended.
struct Fixture {
  std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
  std::shared_ptr<logger::Log> log;
  explicit Fixture(const std::string& name) {
    logger::Config config;
    config.Name = name;
    config.destination = logger::Destinations::Discard();
    log = logger::Create(config).value;
    log->SetWriter(capture);
  }
};

// In order: the limit, the timeout text with a place for the limit, whether a timeout is logged,
// the text for an exception, and fixed texts for the log and for the returned error. With the last
// two empty, the formatted timeout text serves for both.
const TimeBox kBiosBox{100ms, "Timeout occurred while gettig Bios Info.Unable to collect informations in :%+v. seconds",
                       true,  "Error while fetching bios information, Error is %v, stack trace is %s",
                       "",    ""};

TEST(TimeBoxedCall, ReturnsTheCollectorsResultAndError) {
  Fixture f("timebox-result");
  auto [value, err] = RunTimeBoxed<std::vector<int>>(kBiosBox, f.log, [] {
    return Result<std::vector<int>>{{1, 2}, MakeError("partial")};
  });
  EXPECT_EQ(value, (std::vector<int>{1, 2}));
  EXPECT_EQ(err.Text(), "partial");
  EXPECT_EQ(f.capture->Text(), "") << "the wrapper logs nothing for a collector error";
}

TEST(TimeBoxedCall, HungCollectorTimesOutWithTheLimitInItsText) {
  Fixture f("timebox-hang");
  // The flag is shared and captured by value because the worker outlives the call and may outlive
  // the test body.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  auto [value, err] = RunTimeBoxed<std::vector<int>>(kBiosBox, f.log, [release] {
    while (!release->load()) {
      std::this_thread::sleep_for(5ms);
    }
    return Result<std::vector<int>>{{9}, nullptr};
  });
  // Measured before the release, so the time is that of the call alone. Only the lower bound is
  // checked, since a busy host may add delay.
  const auto waited = std::chrono::steady_clock::now() - start;
  release->store(true);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(err.Text(), "Timeout occurred while gettig Bios Info.Unable to collect informations in :100ms. seconds");
  EXPECT_GE(waited, 100ms);
  EXPECT_NE(f.capture->Text().find(" ERROR  Unable to fetch Data Timeout occurred while gettig Bios Info.Unable to "
                                   "collect informations in :100ms. seconds\n"),
            std::string::npos)
      << f.capture->Text();
}

TEST(TimeBoxedCall, UnloggedAndFixedTextTimeouts) {
  Fixture f("timebox-fixed");
  // Here the log and the caller get different fixed texts, and the empty format is not used.
  TimeBox software{50ms, "", true, "%v %s", "Install Software command timeout.", "Installed Software query timeout"};
  auto [value, err] = RunTimeBoxed<int>(software, f.log, [] {
    std::this_thread::sleep_for(300ms);
    return Result<int>{1, nullptr};
  });
  EXPECT_EQ(err.Text(), "Installed Software query timeout");
  EXPECT_NE(f.capture->Text().find("Unable to fetch Data Install Software command timeout.\n"), std::string::npos);

  Fixture quiet("timebox-quiet");
  // With `false` in the third field, the timeout is returned but not logged.
  TimeBox network{50ms, "network :%+v.", false, "%v %s", "", ""};
  auto late = RunTimeBoxed<int>(network, quiet.log, [] {
    std::this_thread::sleep_for(300ms);
    return Result<int>{1, nullptr};
  });
  EXPECT_EQ(late.err.Text(), "network :50ms.");
  EXPECT_EQ(quiet.capture->Text(), "");
}

TEST(TimeBoxedCall, FaultingCollectorReturnsAtOnceAndIsLogged) {
  Fixture f("timebox-fault");
  TimeBox box = kBiosBox;
  // The limit is raised far above the 5 s checked below, so a call that waited it out would fail
  // the test.
  box.limit = 10s;
  const auto start = std::chrono::steady_clock::now();
  // The body only throws, so the return type must be written; it would otherwise be deduced as
  // void.
  auto [value, err] = RunTimeBoxed<std::vector<int>>(box, f.log, []() -> Result<std::vector<int>> {
    throw std::out_of_range("index out of range [3] with length 2");
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a fault must not wait for the limit";
  EXPECT_TRUE(value.empty());
  // A fault reaches the caller as an empty value without an error; the log is where it shows.
  EXPECT_FALSE(err);
  // A pattern is used so that the brackets can be escaped and the stack trace, which varies, is
  // left unmatched.
  const std::regex entry(
      R"( ERROR  Unable to fetch Data Error while fetching bios information, Error is index out of range \[3\] with length 2, stack trace is )");
  const std::string text = f.capture->Text();
  EXPECT_TRUE(std::regex_search(text, entry)) << text;
}

TEST(TimeBoxedCall, ExtraWorkAmendsTheResultOnTheWorker) {
  Fixture f("timebox-extra");
  auto [value, err] = RunTimeBoxed<std::vector<int>>(
      kBiosBox, f.log,
      [] {
        return Result<std::vector<int>>{{}, MakeError("no enclosure")};
      },
      [](std::vector<int>& v, Error& e) {
        if (e || v.empty()) {
          v.push_back(2);
        }
      });
  EXPECT_EQ(value, (std::vector<int>{2}));
  EXPECT_EQ(err.Text(), "no enclosure");
}

}  // namespace
}  // namespace plugin::dal
