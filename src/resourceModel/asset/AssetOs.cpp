#include "resourceModel/asset/AssetOs.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::AssetOs>;
}  // namespace plugin::resourceModel
