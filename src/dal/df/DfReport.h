#pragma once

// What `df` says about the file system on a device node, and whether that
// file system is the device's own. Given a node that is not mounted, df
// reports the file system holding the node (devtmpfs on /dev), which must
// not be taken for the device's figures.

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

// The first of those fields: the device (or the source name, "udev",
// "tmpfs") of the file system df describes.
[[nodiscard]] std::string_view ReportedDevice(std::string_view output);

// Whether `device`, as df names it, is the device node at `path`: the same
// text, the same device number, or the same node once symbolic links are
// followed (/dev/mapper/vg-root and /dev/vg/root both lead to /dev/dm-0).
[[nodiscard]] bool IsSameDevice(const env::FileSystem& files, std::string_view device, const std::string& path);

}  // namespace plugin::dal::df
