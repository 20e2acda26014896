#pragma once

#include <optional>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/smbios/Smbios.h"
#include "resourceModel/asset/AssetSystem.h"

namespace plugin::dal::bios {

// The BIOS record of a structure table: type 0 gives the vendor, the BIOS
// version and the table's version, type 1 the serial number; each value is
// trimmed and a later structure of a type overwrites an earlier one.
[[nodiscard]] resourceModel::asset::AssetBios FromStructures(const std::vector<smbios::Structure>& structures);

// The BIOS reader: the machine's table through FromStructures.
[[nodiscard]] Result<resourceModel::asset::AssetBios> Info(const core::MachineContext& machine);

// The BIOS collector: the reader's record when it has a version, else one
// built from the system information (vendor, version) with the table
// version from the hardware lister or the entry point. Never an error.
[[nodiscard]] Result<std::optional<resourceModel::asset::AssetBios>> fetchBiosInformation(
    const core::MachineContext& machine);

}  // namespace plugin::dal::bios
