#pragma once

// The LVM logical volumes of the machine with their size (lvdisplay) and the
// space figures of the file system on each (df). The parsers are pure; the
// collector reads the machine only through the context it is given.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/runtime/logger/Log.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/AssetDrive.h"

namespace plugin::dal::logicalvolume {

// Lists every logical volume in blocks of "Label  value" lines, sizes in
// bytes. Fixed text: nothing from outside is spliced into it.
inline constexpr std::string_view kVolumeListCommand = "lvdisplay --units b";

// The tag word of this collector's log entries.
inline constexpr std::string_view kLogTag = "Logical-Volume";

// One "--- Logical volume ---" block of the list: the values of its
// "LV Path", "LV Name" and "LV Size" lines as printed, the size without its
// unit. A thin pool has no path (it is no block device of its own).
struct VolumeLines {
  std::string Path;
  std::string Name;
  std::string Size;

  bool operator==(const VolumeLines&) const = default;
};

// The volumes of the list command's output, block by block in order, so
// that a block missing a line (a thin pool's path) costs nothing to the
// others. Lines outside volume blocks (volume groups, debug lines) are
// skipped, and so is a block with neither path nor name.
[[nodiscard]] std::vector<VolumeLines> ParseVolumeList(std::string_view output);

// Sets DFSize, UsedSpaceBytes and FreeSpaceBytes from fields 3, 4 and 5
// (1024-byte blocks, unscaled). Fewer than six fields, or a field that is no
// number, leaves the number 0 and is logged.
void parseDfOutput(logger::Log& log, std::span<const std::string_view> fields,
                   resourceModel::asset::AssetLogicalVolume& record);

// Sets the df figures of a volume with a device path. They stay 0 when df
// fails (logged: an inactive volume has no device node) or describes
// another device's file system (the volume is not mounted).
void addDfFigures(const core::MachineContext& machine, resourceModel::asset::AssetLogicalVolume& volume);

// The volumes, in the order lvdisplay lists them. A failing list command is
// the error. A volume whose df fails (an inactive volume has no device node)
// or that is not mounted keeps zero figures; the failure is logged.
[[nodiscard]] Result<std::vector<resourceModel::asset::AssetLogicalVolume>> Info(const core::MachineContext& machine);

}  // namespace plugin::dal::logicalvolume
