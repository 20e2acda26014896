#include "resourceModel/asset/AssetRaidController.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::HardwareRaidInfo>;
template class Record<asset::HardwareRaidController>;
template class Record<asset::AssetRaidController>;
}  // namespace plugin::resourceModel
