#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/env/FileSystem.h"

namespace plugin::dal {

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
};

// Reads every field through the file-system seam.
[[nodiscard]] SystemInformation GatherSystemInformation(const env::FileSystem& fs);

// The distribution's release number for the os-release vendor ID, from its
// release file (rules per distribution); may change `version`.
[[nodiscard]] std::string ReleaseFor(const env::FileSystem& fs, const std::string& vendor, const std::string& name,
                                     std::string& version);

// The process-wide record: empty until a gathering completes, then replaced
// whole, so a reader never sees one half written.
void PublishSystemInformation(SystemInformation info);
[[nodiscard]] std::shared_ptr<const SystemInformation> CurrentSystemInformation();

}  // namespace plugin::dal
