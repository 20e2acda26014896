#pragma once

#include <string>
#include <string_view>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/core/SystemInformation.h"

namespace plugin::dal::systeminfo {

// Reads every field of the system information through the context's file
// system; a source that is missing leaves its field empty, so it never
// fails.
[[nodiscard]] Result<core::SystemInformation> GatherSystemInformation(const core::MachineContext& machine);

// The distribution's release number for the os-release vendor ID, from its
// release file (rules per distribution); may change `version`.
[[nodiscard]] std::string ReleaseFor(const env::FileSystem& fs, std::string_view vendor, std::string_view name,
                                     std::string& version);

}  // namespace plugin::dal::systeminfo
