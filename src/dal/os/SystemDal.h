#pragma once

// The machine as a whole: its name, product, serial, time zone and the
// account the program runs as.

#include <string>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/AssetSystem.h"

namespace plugin::dal::os {

// Never fails: every source that is missing leaves its fields empty.
[[nodiscard]] Result<resourceModel::asset::AssetSystem> GetSystemInfo(const core::MachineContext& machine);

// The zone name timedatectl reports (Asia/Kolkata), empty when it cannot
// tell.
[[nodiscard]] std::string getTimeZoneLocation(const core::MachineContext& machine);

}  // namespace plugin::dal::os
