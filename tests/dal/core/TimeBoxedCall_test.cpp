/*
 * Checks RunTimeBoxed, which runs a collector on a worker under a time limit and turns the outcome
 * into a result and, where wanted, a log entry. There are three outcomes: the collector's own
 * result passed through, a timeout that leaves the worker behind, and a fault that returns at
 * once. A worker left behind still counts in AbandonedWorkers until its collector returns, so a
 * test that hangs one must release it and wait. The last test fixes at compile time which
 * collectors and inputs are accepted.
 */
#include "dal/core/TimeBoxedCall.h"

#include <atomic>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeMachine.h"

namespace plugin::dal::core {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeMachine;

// Limit, timeout text, whether a timeout is logged, text for a fault, then two fixed texts for the
// log and the returned error. The last two are empty here, so both are built from the timeout
// text, with the limit put in place of %+v.
const TimeBox kBiosBox{100ms, "Timeout occurred while gettig Bios Info.Unable to collect informations in :%+v. seconds",
                       true,  "Error while fetching bios information, Error is %v, stack trace is %s",
                       "",    ""};

// Lets a hung collector go; collectors are plain functions, so the switch
// is process-wide.
constinit std::atomic<bool> released{false};

// Polls the switch and has no end of its own. The 9 it finally returns comes after the caller has
// given up and must not show up in the result.
Result<std::vector<int>> Hung(const MachineContext& /*machine*/) {
  while (!released.load()) {
    std::this_thread::sleep_for(5ms);
  }
  return {{9}, nullptr};
}

// Outlasts the 50ms limits used with it, but ends by itself, so no switch is needed to let it go.
Result<int> Sleepy(const MachineContext& /*machine*/) {
  std::this_thread::sleep_for(300ms);
  return {1, nullptr};
}

TEST(TimeBoxedCall, ReturnsTheCollectorsResultErrorAndOwnInputs) {
  FakeMachine m("sysinfo/dell-r6515");
  auto partial = [](const MachineContext&) { return Result<std::vector<int>>{{1, 2}, MakeError("partial")}; };
  // The unary plus turns the lambda into a plain function pointer, the only form of collector that
  // is accepted. Value and error are both passed on: an error does not clear the partial value.
  auto [value, err] = RunTimeBoxed(kBiosBox, m.context, +partial);
  EXPECT_EQ(value, (std::vector<int>{1, 2}));
  EXPECT_EQ(err.Text(), "partial");
  EXPECT_EQ(m.log->Text(), "") << "the wrapper logs nothing for a collector error";

  auto readFile = [](const MachineContext& machine, const std::string& path, const int& times) {
    auto [content, readErr] = machine.Files->ReadFile(path);
    std::string out;
    for (int i = 0; i < times; ++i) {
      out += content;
    }
    return Result<std::string>{out, readErr};
  };
  // The two further arguments reach the collector as const references after the machine. The file
  // holds "rack01" and a line end, and the count 2 repeats it.
  auto read = RunTimeBoxed(kBiosBox, m.context, +readFile, std::string("/proc/sys/kernel/hostname"), 2);
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.value, "rack01\nrack01\n");
}

TEST(TimeBoxedCall, HungCollectorTimesOutWithTheLimitInItsText) {
  FakeMachine m("sysinfo/dell-r6515");
  // Reset before the call, because the switch is shared by the whole process and would let the
  // collector return at once if still set.
  released = false;
  const auto start = std::chrono::steady_clock::now();
  auto [value, err] = RunTimeBoxed(kBiosBox, m.context, &Hung);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Has to be read before the switch is set: while the collector is held, the count is certain to
  // be 1, and afterwards the worker may end at any moment.
  EXPECT_EQ(AbandonedWorkers(), 1);
  released = true;
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(err.Text(), "Timeout occurred while gettig Bios Info.Unable to collect informations in :100ms. seconds");
  EXPECT_GE(waited, 100ms);
  EXPECT_NE(m.log->Text().find(" ERROR  Unable to fetch Data Timeout occurred while gettig Bios Info.Unable to "
                               "collect informations in :100ms. seconds\n"),
            std::string::npos)
      << m.log->Text();
  // Waits until the worker has really gone, so that it cannot still be running, or be counted,
  // once this test is over.
  while (AbandonedWorkers() != 0) {
    std::this_thread::sleep_for(5ms);
  }
}

TEST(TimeBoxedCall, UnloggedAndFixedTextTimeouts) {
  FakeMachine software("sysinfo/dell-r6515");
  // With both fixed texts set, the timeout text is not used: one text goes to the log and the
  // other to the caller.
  const TimeBox softwareBox{
      50ms, "", true, "%v %s", "Install Software command timeout.", "Installed Software query timeout"};
  auto [value, err] = RunTimeBoxed(softwareBox, software.context, &Sleepy);
  EXPECT_EQ(err.Text(), "Installed Software query timeout");
  EXPECT_NE(software.log->Text().find("Unable to fetch Data Install Software command timeout.\n"), std::string::npos);

  FakeMachine quiet("sysinfo/dell-r6515");
  // With logging off the caller still gets the error, built from the timeout text with 50ms filled
  // in, and the log stays empty.
  const TimeBox networkBox{50ms, "network :%+v.", false, "%v %s", "", ""};
  auto late = RunTimeBoxed(networkBox, quiet.context, &Sleepy);
  EXPECT_EQ(late.err.Text(), "network :50ms.");
  EXPECT_EQ(quiet.log->Text(), "");
}

TEST(TimeBoxedCall, FaultingCollectorReturnsAtOnceAndIsLogged) {
  FakeMachine m("sysinfo/dell-r6515");
  TimeBox box = kBiosBox;
  // Far above the 5s checked below, so a wrapper that waited out its limit after a fault would be
  // noticed.
  box.limit = 10s;
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void.
  auto faulty = [](const MachineContext&) -> Result<std::vector<int>> {
    throw std::out_of_range("index out of range [3] with length 2");
  };
  const auto start = std::chrono::steady_clock::now();
  auto [value, err] = RunTimeBoxed(box, m.context, +faulty);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a fault must not wait for the limit";
  EXPECT_TRUE(value.empty());
  // A fault is not handed to the caller as an error: the value is empty and only the log tells of
  // it.
  EXPECT_FALSE(err);
  // The brackets are escaped to match as written, and the pattern ends before the stack trace,
  // whose content differs between builds.
  const std::regex entry(
      R"( ERROR  Unable to fetch Data Error while fetching bios information, Error is index out of range \[3\] with length 2, stack trace is )");
  const std::string text = m.log->Text();
  EXPECT_TRUE(std::regex_search(text, entry)) << text;
}

// What the time box accepts as a collector and its inputs.
template <class F, class... Args>
concept Accepted = requires(F collector, std::shared_ptr<const MachineContext> machine, Args... args) {
  // Holds when this call is well formed. A refusal must therefore come from the constraints or
  // signature of RunTimeBoxed; an error inside its body would stop the build instead of making the
  // concept false.
  RunTimeBoxed(kBiosBox, machine, collector, args...);
};
using IntCollector = Result<int> (*)(const MachineContext&);
using TextCollector = Result<int> (*)(const MachineContext&, const std::string&);
using ViewCollector = Result<int> (*)(const MachineContext&, const std::string_view&);
using PointerCollector = Result<int> (*)(const MachineContext&, const int* const&);

TEST(TimeBoxedCall, OnlyPlainFunctionsAndOwnedInputsCompile) {
  int local = 0;
  auto capturing = [&local](const MachineContext&) { return Result<int>{local, nullptr}; };
  static_assert(Accepted<IntCollector>);
  static_assert(Accepted<TextCollector, std::string>);
  static_assert(!Accepted<decltype(capturing)>, "a closure could reach the caller's stack");
  static_assert(!Accepted<ViewCollector, std::string_view>, "a view could outlive its text");
  static_assert(!Accepted<PointerCollector, const int*>, "a pointer could outlive its target");
  // Called directly, the closure works like any other collector; it is the time box alone that
  // refuses it.
  EXPECT_EQ(capturing(MachineContext{}).value, 0);
}

}  // namespace
}  // namespace plugin::dal::core
