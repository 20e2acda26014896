/*
 * Builds the BIOS record from the firmware's structure table, or from other sources when the table
 * gives no BIOS version. fetchBiosInformation tries Info, which runs FromStructures over the
 * table, and otherwise combines the system information with a table version looked up separately.
 */
#include "dal/bios/BiosDal.h"

#include <algorithm>

#include "common/clar/TransactionId.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"
#include "dal/lshw/HwList.h"

namespace plugin::dal::bios {

namespace {

constexpr const char* kSystemListCommand = "lshw -c system -xml";

}  // namespace

resourceModel::asset::AssetBios FromStructures(const std::vector<smbios::Structure>& structures) {
  resourceModel::asset::AssetBios bios;
  // The loop has no early exit: the two types fill different fields and may come in either order.
  for (const smbios::Structure& s : structures) {
    if (s.Header.Type == 0) {
      bios.Manufacturer = text::TrimSpace(s.BIOSInfo.Vendor);
      bios.Version = text::TrimSpace(s.BIOSInfo.Version);
      bios.SmbiosVersion = text::TrimSpace(s.BIOSInfo.BiosVersion);
    } else if (s.Header.Type == 1) {
      bios.SerialNumber = text::TrimSpace(s.BiosSerial);
    }
  }
  return bios;
}

Result<std::optional<resourceModel::asset::AssetBios>> fetchBiosInformation(const core::MachineContext& machine) {
  auto [fromTable, err] = Info(machine);
  // The table's record is taken whole or not at all; without a version, its serial number is not
  // carried into the fallback either.
  if (!err && !fromTable.Version.empty()) {
    return {std::move(fromTable), nullptr};
  }
  machine.Log->Debug(clar::CurrentTransactionID(), "Error while fetching Bios information from SMBIOS. Cause : %+v",
                     err);
  resourceModel::asset::AssetBios bios;
  bios.Manufacturer = machine.System->BiosVendor;
  bios.Version = machine.System->BiosVersion;
  if (auto [list, listErr] =
          lshw::readHwListForClass(machine, "system", kSystemListCommand, core::hardwareQueryTimeout);
      !listErr) {
    const auto& capabilities = list.Node.Capabilities;
    const auto smbios = std::find_if(capabilities.begin(), capabilities.end(), [](const lshw::Capability& c) {
      return c.ID.find("smbios") != std::string::npos;
    });
    if (smbios != capabilities.end()) {
      bios.SmbiosVersion = smbios->Text;
    }
  }
  // Reached with an empty value when the listing failed, no capability matched or the matching one
  // had no text.
  if (bios.SmbiosVersion.empty()) {
    bios.SmbiosVersion = smbios::getSmbiosVersionFromLibrary(machine);
  }
  return {std::move(bios), nullptr};
}

Result<resourceModel::asset::AssetBios> Info(const core::MachineContext& machine) {
  auto [structures, err] = smbios::ReadStructures(machine);
  if (err) {
    return {{}, err};
  }
  return {FromStructures(structures), nullptr};
}

}  // namespace plugin::dal::bios
