#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/smbios/Smbios.h"

namespace plugin::dal::systemenclosure {

// The chassis type of every type-3 structure, in table order (the
// chassis-lock bit already cleared by the decoder).
[[nodiscard]] std::vector<std::int32_t> ChassisTypesOf(const std::vector<smbios::Structure>& structures);

// The enclosure reader: the chassis types of the machine's table, or no
// list (with the table's error, or none when the table merely has no
// enclosure) and the failure logged.
[[nodiscard]] Result<std::optional<std::vector<std::int32_t>>> Info(const core::MachineContext& machine);

// The enclosure collector: the reader's list, with the system information's
// chassis type appended when the reader failed or found none.
[[nodiscard]] Result<std::optional<std::vector<std::int32_t>>> CollectChassisTypes(const core::MachineContext& machine);

}  // namespace plugin::dal::systemenclosure
