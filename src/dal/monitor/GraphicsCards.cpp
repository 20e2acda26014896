#include "dal/monitor/GraphicsCards.h"

#include <array>
#include <cctype>

#include "common/text/Text.h"
#include "dal/core/SysfsAttribute.h"

namespace plugin::dal::monitor {

namespace {

constexpr const char* kDrmClassPath = "/sys/class/drm";
constexpr const char* kPciDevicesPath = "/sys/bus/pci/devices";
// Where distributions install the PCI ID database, most specific first.
constexpr std::array<const char*, 3> kPciDatabasePaths = {"/usr/share/hwdata/pci.ids", "/usr/share/misc/pci.ids",
                                                          "/usr/share/pci.ids"};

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

std::string ReadPciDatabase(const core::MachineContext& machine) {
  for (const char* path : kPciDatabasePaths) {
    if (auto [content, err] = machine.Files->ReadFile(path); !err) {
      return std::move(content);
    }
  }
  return "";
}

// The name after a database line's id and its blanks.
std::string_view NameAfterId(std::string_view line) {
  return text::TrimSpace(line.substr(4));
}

}  // namespace

PciNames LookupPciNames(std::string_view database, std::string_view vendorID, std::string_view productID) {
  PciNames names{"Vendor " + std::string(vendorID), "Device " + std::string(productID)};
  bool inVendor = false;
  while (!database.empty()) {
    const std::size_t end = database.find('\n');
    std::string_view line = database.substr(0, end);
    database.remove_prefix(end == std::string_view::npos ? database.size() : end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() != '\t') {
      // A new vendor, or the device classes that follow the vendors.
      if (inVendor || line.starts_with("C ")) {
        break;
      }
      if (line.size() > 4 && text::ToLower(line.substr(0, 4)) == vendorID) {
        names.Vendor = NameAfterId(line);
        inVendor = true;
      }
      continue;
    }
    // A device of the vendor; subsystems are indented twice.
    if (inVendor && line.size() > 5 && line[1] != '\t' && text::ToLower(line.substr(1, 4)) == productID) {
      names.Product = NameAfterId(line.substr(1));
      break;
    }
  }
  return names;
}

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
  std::optional<std::string> database;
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
          database = ReadPciDatabase(machine);
        }
        const PciNames names = LookupPciNames(*database, *vendorID, *productID);
        card.DeviceInfo = PciDevice{card.Address, *vendorID, *productID, names.Vendor, names.Product};
      }
    }
    cards.push_back(std::move(card));
  }
  return {std::move(cards), nullptr};
}

}  // namespace plugin::dal::monitor
