#pragma once

#include <string>
#include <string_view>

#include "dal/core/MachineContext.h"

namespace plugin::dal::classification {

// "Physical" or "Virtual" from the processor's hypervisor report, then the
// system vendor, the product name and the BIOS serial number.
[[nodiscard]] std::string IsEndpointPhysicalOrVirtual(bool hypervisorPresent, std::string_view product,
                                                      std::string_view model, std::string_view serial);
// The hypervisor's name as the processor reports it ("" when none).
[[nodiscard]] std::string GetHypervisorName(const core::MachineContext& machine);

}  // namespace plugin::dal::classification
