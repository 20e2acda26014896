#pragma once

#include <cstdint>
#include <string>

namespace plugin::dal::core {

// The machine's identity, gathered once per run from /proc, /sys and /etc.
// Every value is trimmed; a missing or unreadable source leaves it empty.
struct SystemInformation {
  std::string HostName;
  std::string TimeZone;  // zone name, e.g. Europe/Berlin
  std::string OsName;    // PRETTY_NAME
  std::string OsVendor;  // ID
  std::string OsVersion;
  std::string OsRelease;
  std::string OsArchitecture;  // amd64, i386 or empty
  std::string KernelRelease;
  std::string ProductName;
  std::string ProductVendor;
  std::string ProductSerial;
  std::string BoardName;
  std::string BoardVendor;
  std::string BoardVersion;
  std::uint32_t ChassisType = 0;
  std::string BiosVendor;
  std::string BiosVersion;

  bool operator==(const SystemInformation&) const = default;
};

}  // namespace plugin::dal::core
