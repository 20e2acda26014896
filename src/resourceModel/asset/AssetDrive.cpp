#include "resourceModel/asset/AssetDrive.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::DrivePartition>;
template class Record<asset::AssetDrive>;
template class Record<asset::PhysicalDrive>;
template class Record<asset::AssetLogicalVolume>;
}  // namespace plugin::resourceModel
