#include "resourceModel/asset/AssetNetwork.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::AssetNetwork>;
}  // namespace plugin::resourceModel
