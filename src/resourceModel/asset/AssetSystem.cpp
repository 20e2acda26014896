#include "resourceModel/asset/AssetSystem.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::AssetBios>;
template class Record<asset::TpmDetails>;
template class Record<asset::AssetBaseBoard>;
template class Record<asset::AssetSystem>;
}  // namespace plugin::resourceModel
