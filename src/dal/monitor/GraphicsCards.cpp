#include "dal/monitor/GraphicsCards.h"

#include <cctype>

#include "common/text/Text.h"
#include "dal/core/SysfsAttribute.h"
#include "dal/deviceids/IdDatabase.h"

namespace plugin::dal::monitor {

namespace {

constexpr const char* kDrmClassPath = "/sys/class/drm";
constexpr const char* kPciDevicesPath = "/sys/bus/pci/devices";

bool IsHex(std::string_view text) {
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return !text.empty();
}

// dddd:bb:ss.f
bool IsPciAddress(std::string_view name) {
  return name.size() == 12 && name[4] == ':' && name[7] == ':' && name[10] == '.' && IsHex(name.substr(0, 4)) &&
         IsHex(name.substr(5, 2)) && IsHex(name.substr(8, 2)) && IsHex(name.substr(11, 1));
}

// "0x8086\n" as 8086.
std::optional<std::string> ReadId(const core::MachineContext& machine, const std::string& path) {
  const auto value = core::ReadSysfsAttribute(*machine.Files, path);
  if (!value) {
    return std::nullopt;
  }
  std::string_view id = *value;
  if (id.starts_with("0x") || id.starts_with("0X")) {
    id.remove_prefix(2);
  }
  if (id.size() != 4 || !IsHex(id)) {
    return std::nullopt;
  }
  return text::ToLower(id);
}

}  // namespace

std::string PciAddressOf(std::string_view devicePath) {
  std::string address;
  for (const std::string_view element : text::Split(devicePath, '/')) {
    if (IsPciAddress(element)) {
      address = element;
    }
  }
  return address;
}

Result<std::vector<GraphicsCard>> ListGraphicsCards(const core::MachineContext& machine) {
  auto [entries, err] = machine.Files->ListDirectory(kDrmClassPath);
  if (err) {
    return {{}, err};
  }
  std::vector<GraphicsCard> cards;
  // Opened at the first card with ids.
  std::optional<deviceids::IdDatabase> database;
  for (const std::string& entry : entries) {
    if (!entry.starts_with("card") || entry.find('-') != std::string::npos) {
      continue;
    }
    GraphicsCard card;
    card.Name = entry;
    // The class entry links to the device's place in the device tree, below
    // its PCI device (directly, or through a bus of its own as with virtio).
    if (auto [target, linkErr] = machine.Files->ReadLink(std::string(kDrmClassPath) + "/" + entry); !linkErr) {
      card.Address = PciAddressOf(target);
    }
    if (!card.Address.empty()) {
      const std::string device = std::string(kPciDevicesPath) + "/" + card.Address;
      auto vendorID = ReadId(machine, device + "/vendor");
      auto productID = ReadId(machine, device + "/device");
      if (vendorID && productID) {
        if (!database) {
          // Without a list the devices are named by their ids, as lspci
          // names them; why no list could be read does not matter.
          database = deviceids::OpenIdDatabase(*machine.Files, deviceids::kPciIds).value;
        }
        deviceids::IdNames names = database->Lookup(*vendorID, *productID);
        card.DeviceInfo =
            PciDevice{card.Address, *vendorID, *productID, std::move(names.Vendor).value_or("Vendor " + *vendorID),
                      std::move(names.Device).value_or("Device " + *productID)};
      }
    }
    cards.push_back(std::move(card));
  }
  return {std::move(cards), nullptr};
}

}  // namespace plugin::dal::monitor
