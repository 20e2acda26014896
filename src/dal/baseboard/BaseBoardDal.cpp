#include "dal/baseboard/BaseBoardDal.h"

#include <algorithm>

#include "common/text/Text.h"

namespace plugin::dal::baseboard {

resourceModel::asset::AssetBaseBoard FromStructures(const std::vector<smbios::Structure>& structures) {
  resourceModel::asset::AssetBaseBoard board;
  const auto found =
      std::find_if(structures.begin(), structures.end(), [](const smbios::Structure& s) { return s.Header.Type == 2; });
  if (found == structures.end()) {
    return board;
  }
  const smbios::BaseboardInformation& info = found->BaseboardInfo;
  board.Manufacturer = text::TrimSpace(info.Manufacturer);
  board.Version = text::TrimSpace(info.Version);
  board.Product = text::TrimSpace(info.Product);
  board.SerialNumber = text::TrimSpace(info.SerialNumber);
  board.Name = "Base Board";
  return board;
}

Result<resourceModel::asset::AssetBaseBoard> Info(const core::MachineContext& machine) {
  auto [structures, err] = smbios::GetData(machine);
  if (err) {
    return {{}, Errorf("failed to decode SMBIOS structures: %v", err)};
  }
  return {FromStructures(structures), nullptr};
}

}  // namespace plugin::dal::baseboard
