#pragma once

#include <optional>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/smbios/Smbios.h"
#include "resourceModel/asset/AssetSystem.h"

namespace plugin::dal::baseboard {

// The main board of a structure table: the first type-2 structure's values,
// trimmed, named "Base Board"; an empty record (without a name) when the
// table has none.
[[nodiscard]] resourceModel::asset::AssetBaseBoard FromStructures(const std::vector<smbios::Structure>& structures);

// The baseboard reader: the machine's table through FromStructures.
[[nodiscard]] Result<resourceModel::asset::AssetBaseBoard> Info(const core::MachineContext& machine);

// The baseboard collector: the reader's record when it has a version, else
// one built from the system information's board values, each missing one
// (and the serial number) taken from the hardware lister's "core" bus node.
[[nodiscard]] Result<std::optional<resourceModel::asset::AssetBaseBoard>> fetchBaseBoardInfo(
    const core::MachineContext& machine);

}  // namespace plugin::dal::baseboard
