#include "resourceModel/asset/AssetCollection.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::EndpointObjectReference>;
template class Record<asset::AssetCollection>;
}  // namespace plugin::resourceModel
