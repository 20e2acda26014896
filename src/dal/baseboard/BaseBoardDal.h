#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/smbios/Smbios.h"
#include "resourceModel/asset/AssetSystem.h"

namespace plugin::dal::baseboard {

// The system UUID of the table's first type-1 structure, or empty.
[[nodiscard]] std::string HardwareUUIDOf(const std::vector<smbios::Structure>& structures);

// The system UUID the kernel shows, trimmed; empty when it cannot be read or
// is the all-00 or all-FF placeholder.
[[nodiscard]] std::string ProductUUIDFromSysfs(const env::FileSystem& files);

// The main board of a structure table: the first type-2 structure's values,
// trimmed, named "Base Board"; an empty record (without a name) when the
// table has none. Either way it carries the table's hardware UUID.
[[nodiscard]] resourceModel::asset::AssetBaseBoard FromStructures(const std::vector<smbios::Structure>& structures);

// The baseboard reader: the machine's table through FromStructures.
[[nodiscard]] Result<resourceModel::asset::AssetBaseBoard> Info(const core::MachineContext& machine);

// The baseboard collector: the reader's record when it has a version, else
// one built from the system information's board values, each missing one
// (and the serial number) taken from the hardware lister's "core" bus node,
// with the table's hardware UUID, or the kernel's without a readable table.
[[nodiscard]] Result<std::optional<resourceModel::asset::AssetBaseBoard>> fetchBaseBoardInfo(
    const core::MachineContext& machine);

}  // namespace plugin::dal::baseboard
