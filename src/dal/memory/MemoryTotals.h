#pragma once

// The kernel's figures of the machine's memory: the installed memory (the
// memory blocks online, else the boot log's figure) and the usable memory
// (MemTotal).

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/exception/Error.h"
#include "common/procParser/Parser.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::memory {

struct MemoryTotals {
  // The installed memory: the memory blocks online, else the boot log's
  // figure, else TotalUsableBytes.
  std::uint64_t TotalPhysicalBytes = 0;
  // MemTotal of /proc/meminfo.
  std::uint64_t TotalUsableBytes = 0;

  bool operator==(const MemoryTotals&) const = default;
};

// The content of block_size_bytes (hexadecimal, without "0x").
[[nodiscard]] std::optional<std::uint64_t> ParseBlockSize(std::string_view content);

// The physical memory a kernel boot line such as
// "Memory: 3963140K/4193716K available (...)" states, in bytes.
[[nodiscard]] std::optional<std::uint64_t> ParseBootMemoryLine(std::string_view line);

inline constexpr const char* kMemInfoFile = "/proc/meminfo";
inline constexpr std::string_view kMemTotalKey = "MemTotal";

// /proc/meminfo as key-value lines, empty lines skipped.
[[nodiscard]] Result<procParser::Data> ReadMemInfo(const core::MachineContext& machine);

// Fails only when MemTotal cannot be read.
[[nodiscard]] Result<MemoryTotals> ReadMemoryTotals(const core::MachineContext& machine);

}  // namespace plugin::dal::memory
