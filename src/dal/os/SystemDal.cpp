/*
 * Builds one system record from the machine's system information, the present state of the local
 * zone and the identity of the running process. The identity is found in steps: the user id from
 * the process status selects an account in the passwd data, and the USER variable is looked for
 * only when no account matches. The shell command for the zone name likewise runs only when the
 * system information has none. A source that fails leaves its fields at their defaults, and the
 * record is returned without an error.
 */
#include "dal/os/SystemDal.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/clar/TransactionId.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "common/timeutil/Time.h"
#include "dal/accounts/AccountDatabase.h"
#include "dal/core/TimeBoxes.h"
#include "dal/os/ZoneInfo.h"

namespace plugin::dal::os {

namespace {

using resourceModel::asset::AssetSystem;

// The program's own identity, read as files so that it comes through the
// machine's file system like everything else.
constexpr const char* kProcessStatusPath = "/proc/self/status";
constexpr const char* kProcessEnvironmentPath = "/proc/self/environ";
constexpr const char* kTimeZoneCommand = "timedatectl | grep 'Time'";
constexpr std::string_view kExecuteCommandFailed = "ErrExecuteCommandFailed";

// +hhmm or -hhmm.
std::string FormatOffset(std::int32_t offsetSeconds) {
  // The sign is taken off first, so that quotient and remainder are not negative: -12600 seconds
  // are 210 minutes, then 3 and 30, written -0330. Seconds short of a full minute are dropped.
  const std::int32_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  std::string out(1, offsetSeconds < 0 ? '-' : '+');
  AppendDigits(out, minutes / 60, 2);
  AppendDigits(out, minutes % 60, 2);
  return out;
}

// The real user id of the process: the first number of the Uid line.
std::optional<std::uint32_t> ProcessUserId(const env::FileSystem& fs) {
  auto [status, err] = fs.ReadFile(kProcessStatusPath);
  if (err) {
    return std::nullopt;
  }
  text::Lexer lines(status);
  while (!lines.IsEof()) {
    auto field = text::SplitOnce(lines.ConsumeLine(), ":");
    if (field && field->first == "Uid") {
      // The kernel lists the real, effective, saved and file system ids in this order, so the
      // front one is the real id. A line without ids, or with one that is no number, gives no id.
      const auto ids = text::SplitBlanks(field->second);
      return ids.empty() ? std::nullopt : text::ParseInt<std::uint32_t>(ids.front());
    }
  }
  return std::nullopt;
}

// Whether USER is in the environment the process started with.
bool UserVariableSet(const env::FileSystem& fs) {
  auto [environment, err] = fs.ReadFile(kProcessEnvironmentPath);
  if (err) {
    return false;
  }
  // The kernel separates the entries with zero bytes, not line feeds. Only the prefix is tested,
  // so an empty USER= counts as set.
  for (const std::string_view entry : text::Split(environment, '\0')) {
    if (entry.starts_with("USER=")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string getTimeZoneLocation(const core::MachineContext& machine) {
  auto [output, err] = machine.Env->GetEnv()->ExecuteBashWithin(kTimeZoneCommand, core::systemCommandTimeout);
  if (err) {
    machine.Log->Error(clar::CurrentTransactionID(), kExecuteCommandFailed, "get time zone location cmd fail, error %v",
                       err);
    return "";
  }
  const std::size_t colon = output.find(':');
  if (colon == std::string::npos) {
    return "";
  }
  // The zone lies between the first colon and the next colon or opening parenthesis: "Time zone:
  // Asia/Kolkata (IST, +0530)" gives Asia/Kolkata. The cut at the second colon keeps out any later
  // line of the output.
  std::string_view zone = std::string_view(output).substr(colon + 1);
  zone = zone.substr(0, zone.find(':'));
  return std::string(text::TrimSpace(zone.substr(0, zone.find('('))));
}

Result<AssetSystem> GetSystemInfo(const core::MachineContext& machine) {
  const core::SystemInformation& system = *machine.System;
  AssetSystem record;
  // Name and offset come from one lookup at one instant, so a daylight name cannot be paired with
  // the standard offset.
  const ZoneState local = LocalZone(*machine.Files).At(Time::NowUTC().UnixSeconds());
  record.TimeZoneDescription = local.Abbreviation;
  record.TimeZone = FormatOffset(local.OffsetSeconds);

  if (const auto uid = ProcessUserId(*machine.Files)) {
    auto [passwd, err] = accounts::ReadPasswd(*machine.Files);
    // Passwd data that cannot be read is treated like an account that is not found, which leaves
    // the decision to the USER variable.
    const auto account = err ? std::nullopt : accounts::FindUserId(passwd, *uid);
    if (account) {
      record.Domain = account->FullName();
    }
    if (account || UserVariableSet(*machine.Files)) {
      // Ids past the int32 range wrap, as the record's field holds them.
      record.DomainRole = static_cast<std::int32_t>(*uid);
    }
  }

  record.TimeZoneLocation = system.TimeZone.empty() ? getTimeZoneLocation(machine) : system.TimeZone;
  record.Product = system.ProductVendor;
  record.Model = system.ProductName;
  record.SerialNumber = system.ProductSerial;
  record.SystemName = system.HostName;
  return {std::move(record), nullptr};
}

}  // namespace plugin::dal::os
