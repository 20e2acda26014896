#pragma once

// The machine's graphics cards as the kernel's display subsystem lists them
// under /sys/class/drm, with the names of their PCI devices from the
// system's PCI ID list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::monitor {

struct PciDevice {
  std::string Address;  // 0000:00:02.0
  std::string VendorID;
  std::string ProductID;
  std::string VendorName;
  std::string ProductName;

  bool operator==(const PciDevice&) const = default;
};

struct GraphicsCard {
  std::string Name;  // card0
  std::string Address;
  // Absent when the card is not a PCI device or its ids cannot be read.
  std::optional<PciDevice> DeviceInfo;

  bool operator==(const GraphicsCard&) const = default;
};

// The last element of a sysfs device path that is a PCI address.
[[nodiscard]] std::string PciAddressOf(std::string_view devicePath);

// One card per /sys/class/drm entry named card<N> (connectors, named
// card<N>-<port>, are not cards), in listing order. Fails only when the
// directory cannot be listed.
[[nodiscard]] Result<std::vector<GraphicsCard>> ListGraphicsCards(const core::MachineContext& machine);

}  // namespace plugin::dal::monitor
