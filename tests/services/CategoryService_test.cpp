/*
 * Runs the category service over hand-built collector tables and over a fake machine, and checks
 * what its routes answer and log. Drives gets the closest look: a partial result or a throwing
 * collector still gives an answer without an error and leaves a log line, while a timeout comes
 * back as the route's error. The timeout test steers its collector through the global flag
 * `released`, which must be cleared before the calls that time out and set before the test waits
 * for the workers left behind.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "services/CategoryServiceImpl.h"
#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::services {
namespace {

std::vector<asset::AssetDrive> OneDrive() {
  std::vector<asset::AssetDrive> drives(1);
  drives[0].Product = "sda";
  return drives;
}

TEST(CategoryService, DrivesAlwaysAnswer) {
  struct Case {
    const char* name;
    dal::Collector<std::vector<asset::AssetDrive>> collector;
    std::size_t drives;
    const char* logged;  // nullptr: nothing logged
  };
  const Case cases[] = {
      {"complete",
       [](const dal::core::MachineContext&) {
         return Result<std::vector<asset::AssetDrive>>{OneDrive(), nullptr};
       },
       1, nullptr},
      {"partial",
       [](const dal::core::MachineContext&) {
         return Result<std::vector<asset::AssetDrive>>{OneDrive(), MakeError("df failed")};
       },
       1, "Failed to get complete drives data. Error df failed"},
      {"fault",
       [](const dal::core::MachineContext&) -> Result<std::vector<asset::AssetDrive>> {
         // The exception must not leave the service: the route turns it into an empty list without
         // an error, and its text shows up only in the log.
         throw std::runtime_error("bad table");
       },
       0, "Error while fetching Drives information,Error is bad table, stack trace is "},
      {"no collector", nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    // A new machine for each case starts with an empty log, so the check for "nothing logged"
    // can't see lines of an earlier case.
    testsupport::FakeMachine machine("none");
    dal::CollectorTable collectors;
    collectors.drives = {c.collector, std::nullopt};
    ServiceImpl service(collectors, machine.context, machine.context->Log);
    auto [drives, err] = service.Drives();
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(drives.size(), c.drives) << c.name;
    const std::string log = machine.log->Text();
    if (c.logged == nullptr) {
      EXPECT_EQ(log, "") << c.name;
    } else {
      // Searches for the message instead of comparing the whole log, since more text follows it,
      // such as the stack trace.
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
      EXPECT_NE(log.find("Unable to fetch Data"), std::string::npos) << c.name;
    }
  }
}

TEST(CategoryService, NetworkIsNotImplementedAndOtherCategoriesPassThrough) {
  testsupport::FakeMachine machine("none");
  auto service = GetService(machine.context);
  EXPECT_EQ(service->Network().err.Text(), "ErrNotImplemented");

  dal::CollectorTable collectors;
  collectors.share.collect = [](const dal::core::MachineContext&) {
    return Result<std::vector<asset::Share>>{{}, MakeError("exports unreadable")};
  };
  ServiceImpl custom(collectors, machine.context, machine.context->Log);
  EXPECT_EQ(custom.Shares().err.Text(), "exports unreadable");
  EXPECT_EQ(machine.log->Text(), "") << "errors of plain categories are the handler's to report";
}

TEST(CategoryService, InstalledSoftwareRouteGivesTheFullRunsList) {
  testsupport::FakeMachine machine("software/agent-with-build-text");
  machine.env->SetCommand("dpkg-query", {"-W", std::string(dal::software::kDpkgFormat)},
                          testsupport::ReadFile(testsupport::Fixture("software/dpkg-query.txt")));
  auto [packages, err] = GetService(machine.context)->InstalledSoftware();
  EXPECT_FALSE(err);
  auto [fullRun, fullRunErr] = dal::software::CollectInstalledSoftware(*machine.context);
  EXPECT_FALSE(fullRunErr);
  // Two empty lists would also compare equal, so this makes sure that the fixture really produced
  // packages.
  EXPECT_GT(packages.size(), 1U);
  EXPECT_EQ(packages, fullRun);
}

// Waits until told to go.
std::atomic<bool> released{false};

// Polls a flag instead of blocking for good, so that a worker abandoned after a timeout can still
// finish once the flag is set.
Result<std::vector<asset::AssetDrive>> SlowDrives(const dal::core::MachineContext& /*machine*/) {
  while (!released.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {OneDrive(), nullptr};
}

TEST(CategoryService, CommandRunningCollectorsAnswerWithinTheirLimit) {
  testsupport::FakeMachine machine("none");
  dal::CollectorTable collectors;
  collectors.drives.collect = &SlowDrives;
  collectors.drives.box->limit = std::chrono::milliseconds(20);

  // The flag is global and stays true after a run; without this reset a repeated run in the same
  // process would never time out.
  released = false;
  const auto started = std::chrono::steady_clock::now();
  auto [late, lateErr] = dal::RunStep(collectors.drives, machine.context);
  // The bound is far wider than the 20 ms limit to allow for a busy machine. It still proves the
  // point, as the collector can't return while the flag is false.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(late.empty());
  EXPECT_EQ(lateErr.Text(),
            "Timeout occurred while getting disk information.Unable to collect informations in :20ms. seconds");

  // Through the category service: a timeout is the route's error (an
  // empty list would read as a machine without drives), not a partial list.
  ServiceImpl service(collectors, machine.context, machine.context->Log);
  auto [none, timeoutErr] = service.Drives();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(timeoutErr.Text(),
            "Timeout occurred while getting disk information.Unable to collect informations in :20ms. seconds");
  EXPECT_EQ(machine.log->Text().find("Failed to get complete drives data"), std::string::npos) << machine.log->Text();

  // Set before the next run, so that the new collector call returns at once and the workers of the
  // two timed-out calls can end too.
  released = true;
  collectors.drives.box->limit = std::chrono::seconds(20);
  auto [drives, err] = dal::RunStep(collectors.drives, machine.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(drives, OneDrive());
  // Without this wait, abandoned workers could still be running when the test ends and its machine
  // goes away.
  while (dal::core::AbandonedWorkers() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace
}  // namespace plugin::services
