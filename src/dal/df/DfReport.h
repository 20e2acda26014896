#pragma once

// What `df` says about the file system on a device node, and whether that
// file system is the device's own. Given a node that is not mounted, df
// reports the file system holding the node (devtmpfs on /dev), which must
// not be taken for the device's figures.

#include <string>
#include <string_view>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::df {

// Runs `df -T <path>` without a shell (the path is one argument of its
// own) and returns its output as printed, header line included.
[[nodiscard]] Result<std::string> RunDf(const core::MachineContext& machine, const std::string& path);

// The first field of the report's first line after the header: the device
// (or the source name, "udev", "tmpfs") of the file system df describes.
[[nodiscard]] std::string_view ReportedDevice(std::string_view output);

// Whether `device`, as df names it, is the device node at `path`: the same
// text, the same device number, or the same node once symbolic links are
// followed (/dev/mapper/vg-root and /dev/vg/root both lead to /dev/dm-0).
[[nodiscard]] bool IsSameDevice(const env::FileSystem& files, std::string_view device, const std::string& path);

}  // namespace plugin::dal::df
