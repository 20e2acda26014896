#pragma once

// The processor packages of the machine, from the per-logical-processor
// entries of /proc/cpuinfo, the threads per core of lscpu and the versions
// dmidecode prints. The parsers are pure; the rest reads the machine only
// through the context it is given.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/AssetProcessor.h"

namespace plugin::dal::processor {

using CpuInfoRoots = core::HostRoots;

// One logical processor: the values of its /proc/cpuinfo block the
// processor records are built from.
struct CpuEntry {
  std::int32_t Index = 0;
  std::string Vendor;
  std::string Family;
  std::string PhysicalID;
  std::int32_t Cores = 1;
  std::string ModelName;
  double Mhz = 0;

  bool operator==(const CpuEntry&) const = default;
};

// The entries of a /proc/cpuinfo text, in order. A value that must be an
// integer and is not fails the whole text.
[[nodiscard]] Result<std::vector<CpuEntry>> ParseCpuInfo(std::string_view text);

// Megahertz from the content of a cpuinfo_max_freq file (kilohertz; some
// firmware reports hertz), or nothing when it holds no number.
[[nodiscard]] std::optional<double> MaxFreqMhz(std::string_view content);

// Reads <proc>/cpuinfo and, per entry, the maximum frequency under <sys>,
// which replaces the current one from cpuinfo where it can be read.
[[nodiscard]] Result<std::vector<CpuEntry>> ReadCpuInfo(const env::FileSystem& files, const CpuInfoRoots& roots);

// The text of an SMBIOS processor type byte.
[[nodiscard]] std::string_view ProcessorTypeText(std::uint8_t type);
inline constexpr std::string_view kUnknownProcessorType = "Unknown";

// One record per physical id, from the first entry that names it; entries
// without one share the empty id.
// `processorType` is asked once per record.
[[nodiscard]] std::vector<resourceModel::asset::AssetProcessor> setProcessor(
    std::span<const CpuEntry> entries, const std::function<std::string()>& processorType);
// Logical processors = threads per core x cores (a core count of 0 is 1).
void setLogicalProcessor(std::vector<resourceModel::asset::AssetProcessor>& records, std::int32_t threadsPerCore);

// The "Thread(s) per core" of lscpu's output: 1 without that line, 0 when
// its value is not a number.
[[nodiscard]] std::int32_t ParseThreadsPerCore(std::string_view lscpuOutput);
// Runs lscpu; 1 (logged) when it cannot.
[[nodiscard]] std::int32_t getThreadPerCore(const core::MachineContext& machine);

// The values of the "Version:" lines of dmidecode's processor section, in
// order.
[[nodiscard]] std::vector<std::string> ParseProcessorVersions(std::string_view output);
[[nodiscard]] Result<std::vector<std::string>> getProcessorVersion(const core::MachineContext& machine);

// The type of the first processor structure of the SMBIOS table, read anew
// at every call; "Unknown" whenever the table cannot tell.
[[nodiscard]] std::string GetProcessorType(const core::MachineContext& machine);

// The processor records, read under the context's roots.
[[nodiscard]] Result<std::vector<resourceModel::asset::AssetProcessor>> fetchProcessorInfo(
    const core::MachineContext& machine);

}  // namespace plugin::dal::processor
