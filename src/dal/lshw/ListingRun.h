#pragma once

// The full inventory's one run of the hardware lister ("lshw -xml -quiet"),
// started in the background when the inventory begins. Each collector that
// reads the lister takes its class view from it (see ClassView.h), waiting
// for it no longer than its own limit.

#include <memory>

#include "dal/core/HardwareListing.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::lshw {

// Starts the listing through the context's environment (so the command is
// ended with the program, like every other) and returns it at once. The
// listing is parsed once when the lister ends and freed with the last
// context that holds it.
[[nodiscard]] std::shared_ptr<const core::HardwareListing> StartHardwareListing(
    std::shared_ptr<const core::MachineContext> machine);

}  // namespace plugin::dal::lshw
