#pragma once

// The LVM logical volumes of the machine with their size (lvdisplay) and the
// space figures of the file system on each (df). The parsers are pure; the
// collector reads the machine only through the context it is given.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/runtime/logger/Log.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/AssetDrive.h"

namespace plugin::dal::logicalvolume {

// Prints, for each volume, its path, its name and its size in bytes, one per
// line, labels and unit letter stripped. Fixed text: nothing from outside is
// spliced into it.
inline constexpr std::string_view kVolumeListCommand =
    "lvdisplay --units b | grep 'LV Path\\|LV Size\\|LV Name' | "
    "sed -e 's/^[LV Path \t]*//;s/^[LV Size \t]*//;s/ B//;s/^[LV Name \t]*//;'";

// The tag word of this collector's log entries.
inline constexpr std::string_view kLogTag = "Logical-Volume";

// One volume as the list command prints it, blanks removed.
struct VolumeLines {
  std::string Path;
  std::string Name;
  std::string Size;

  bool operator==(const VolumeLines&) const = default;
};

struct VolumeList {
  std::vector<VolumeLines> Volumes;
  // Lines after the last complete volume (a volume one of whose three lines
  // is missing); they are left out.
  std::size_t LeftOver = 0;

  bool operator==(const VolumeList&) const = default;
};

// The list command's output: every blank removed, then the lines three at a
// time (path, name, size), in order.
[[nodiscard]] VolumeList ParseVolumeList(std::string_view output);

// The fields of `df -T <path>`'s output with its header line dropped: the
// rest split at runs of white space.
[[nodiscard]] std::vector<std::string_view> DfFields(std::string_view output);

// Sets DFSize, UsedSpaceBytes and FreeSpaceBytes from fields 3, 4 and 5
// (1024-byte blocks, unscaled). Fewer than six fields, or a field that is no
// number, leaves the number 0 and is logged.
void parseDfOutput(logger::Log& log, std::span<const std::string_view> fields,
                   resourceModel::asset::AssetLogicalVolume& record);

// The volumes, in the order lvdisplay lists them. A failing list command is
// the error; so is a failing df for any volume (then no volume is returned).
[[nodiscard]] Result<std::vector<resourceModel::asset::AssetLogicalVolume>> Info(const core::MachineContext& machine);

}  // namespace plugin::dal::logicalvolume
