#pragma once

// What `df` says about the file system on a device node, and whether that
// file system is the device's own. Given a node that is not mounted, df
// reports the file system holding the node (devtmpfs on /dev), which must
// not be taken for the device's figures.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::df {

// Runs `df -T <path>` without a shell (the path is one argument of its
// own) and returns its output as printed, header line included.
[[nodiscard]] Result<std::string> RunDf(const core::MachineContext& machine, const std::string& path);

// The fields of df's report with its header line dropped: the rest split
// at runs of white space, line ends included (df may wrap a long device
// name onto a line of its own).
[[nodiscard]] std::vector<std::string_view> Fields(std::string_view output);

// The fields of df's report on the device node at `path`, or nothing when
// the report describes another device's file system: its first field, the
// device (or a source name, "udev", "tmpfs"), is not that node. A report
// without fields says nothing against the node and is kept.
[[nodiscard]] std::optional<std::vector<std::string_view>> FieldsOfDevice(const env::FileSystem& files,
                                                                          std::string_view output,
                                                                          const std::string& path);

// How much of the report a collector wants before it takes any figure:
// the drive collector reads the figures once the line reaches the
// Available column, the volume collector only when it goes on to the Use%
// column. A report cut between the two gives a partition its figures and a
// volume none, so the rule is the caller's.
inline constexpr std::size_t kFieldsThroughAvailable = 5;
inline constexpr std::size_t kFieldsThroughUsePercent = 6;

// The space figures of the report, in 1024-byte blocks as df prints them;
// a figure that is not a number is absent.
struct SpaceFigures {
  std::optional<std::int64_t> Size;
  std::optional<std::int64_t> Used;
  std::optional<std::int64_t> Available;

  bool operator==(const SpaceFigures&) const = default;
};

// The figures in fields 3, 4 and 5 (size, used, available), or nothing
// when the report has fewer than `requiredFields` fields.
[[nodiscard]] std::optional<SpaceFigures> ParseFigures(std::span<const std::string_view> fields,
                                                       std::size_t requiredFields);

// Whether `device`, as df names it, is the device node at `path`: the same
// text, the same device number, or the same node once symbolic links are
// followed (/dev/mapper/vg-root and /dev/vg/root both lead to /dev/dm-0).
[[nodiscard]] bool IsSameDevice(const env::FileSystem& files, std::string_view device, const std::string& path);

}  // namespace plugin::dal::df
