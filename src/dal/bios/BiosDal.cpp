#include "dal/bios/BiosDal.h"

#include "common/text/Text.h"

namespace plugin::dal::bios {

resourceModel::asset::AssetBios FromStructures(const std::vector<smbios::Structure>& structures) {
  resourceModel::asset::AssetBios bios;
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

Result<resourceModel::asset::AssetBios> Info(const core::MachineContext& machine) {
  auto [structures, err] = smbios::GetData(machine);
  if (err) {
    return {{}, Errorf("failed to decode SMBIOS structures: %v", err)};
  }
  return {FromStructures(structures), nullptr};
}

}  // namespace plugin::dal::bios
