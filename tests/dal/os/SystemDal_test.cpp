#include "dal/os/SystemDal.h"

#include <chrono>
#include <map>

#include <gtest/gtest.h>

#include "dal/core/TimeBoxes.h"
#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"

namespace plugin::dal::os {
namespace {

using resourceModel::asset::AssetSystem;

constexpr const char* kTimeZoneCommand = "timedatectl | grep 'Time'";

const core::SystemInformation kDell = {.HostName = "rack01",
                                       .TimeZone = "Asia/Kolkata",
                                       .ProductName = "PowerEdge R6515",
                                       .ProductVendor = "Dell Inc.",
                                       .ProductSerial = "HSX9K63"};

AssetSystem Dell(std::string timeZone, std::string abbreviation, std::string domain, std::int32_t role) {
  AssetSystem system;
  system.Product = "Dell Inc.";
  system.Model = "PowerEdge R6515";
  system.TimeZone = std::move(timeZone);
  system.TimeZoneDescription = std::move(abbreviation);
  system.SerialNumber = "HSX9K63";
  system.SystemName = "rack01";
  system.Domain = std::move(domain);
  system.DomainRole = role;
  system.TimeZoneLocation = "Asia/Kolkata";
  return system;
}

// The zone comes from the machine's /etc/localtime, the account from its
// /etc/passwd by the user id of /proc/self/status.
TEST(SystemCollector, ZoneAndAccountOfEachMachine) {
  struct Case {
    std::string machine;
    AssetSystem want;
  };
  const Case cases[] = {
      // Running as root; a relative zone link.
      {"os/machines/debian-kolkata", Dell("+0530", "IST", "root", 0)},
      // An account passwd does not list, USER set; an absolute zone link.
      {"os/machines/rhel-caracas", Dell("-0400", "-04", "", 1001)},
      // The first of two accounts with the id; the name ends at the comma.
      {"os/machines/fedora-utc", Dell("+0000", "UTC", "Asha Rao", 4000)},
      // An account passwd does not list, no USER; no zone at all.
      {"os/machines/unknown-user", Dell("+0000", "UTC", "", 0)},
      // The entry the C library finds for the id: a five-field line and an
      // entry whose group id is no number come first and are passed over;
      // the id is written " 4000".
      {"os/machines/passwd-ids", Dell("+0000", "UTC", "Padded Id", 4000)},
      // Nothing readable.
      {"os/does-not-exist", Dell("+0000", "UTC", "", 0)},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.machine);
    machine.context->System = std::make_shared<const core::SystemInformation>(kDell);
    auto [system, err] = GetSystemInfo(*machine.context);
    EXPECT_FALSE(err);
    EXPECT_EQ(system, c.want) << c.machine;
    EXPECT_TRUE(machine.env->Calls().empty()) << "the zone name came from the system information";
  }
}

TEST(SystemCollector, ZoneNameFromTimedatectlWhenTheSystemInformationHasNone) {
  struct Case {
    std::string name;
    std::string out;
    Error err;
    std::string want;
    std::string logged;
  };
  const Case cases[] = {
      {"a zone", "                Time zone: Asia/Kolkata (IST, +0530)", nullptr, "Asia/Kolkata", ""},
      {"a deep zone", "Time zone: America/Argentina/Buenos_Aires (-03, -0300)", nullptr,
       "America/Argentina/Buenos_Aires", ""},
      {"more lines", "Time zone: Etc/UTC (UTC, +0000)\nNTP Time: yes", nullptr, "Etc/UTC", ""},
      {"no colon", "Time zone unknown", nullptr, "", ""},
      {"nothing printed", "", nullptr, "", ""},
      {"no systemd", "",
       MakeError("System has not been booted with systemd as init system (PID 1). Can't operate.\n"
                 "Failed to connect to bus: Host is down\n"),
       "",
       "ERROR  ErrExecuteCommandFailed get time zone location cmd fail, error System has not been booted with "
       "systemd"},
      {"not installed", "", MakeError("bash: line 1: timedatectl: command not found\n"), "",
       "ERROR  ErrExecuteCommandFailed get time zone location cmd fail, error bash: line 1: timedatectl"},
      {"ended at its time limit", "", MakeError("bash -c timedatectl | grep 'Time': timeout after 10s, ended"), "",
       "ERROR  ErrExecuteCommandFailed get time zone location cmd fail, error bash -c timedatectl | grep 'Time': "
       "timeout after 10s, ended"},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine("os/machines/debian-kolkata");
    core::SystemInformation withoutZone = kDell;
    withoutZone.TimeZone.clear();
    machine.context->System = std::make_shared<const core::SystemInformation>(withoutZone);
    machine.env->SetBash(kTimeZoneCommand, c.out, c.err);
    auto [system, err] = GetSystemInfo(*machine.context);
    AssetSystem want = Dell("+0530", "IST", "root", 0);
    want.TimeZoneLocation = c.want;
    EXPECT_EQ(system, want) << c.name;
    EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{kTimeZoneCommand}) << c.name;
    // A timedatectl waiting for D-Bus fails alone, not the whole section.
    EXPECT_EQ(machine.env->Limits(),
              (std::map<std::string, std::chrono::milliseconds>{{kTimeZoneCommand, core::systemCommandTimeout}}))
        << c.name;
    const std::string log = machine.log->Text();
    EXPECT_EQ(log.empty(), c.logged.empty()) << c.name << ": " << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
  }
}

}  // namespace
}  // namespace plugin::dal::os
