#include "resourceModel/asset/AssetProcessor.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::AssetProcessor>;
template class Record<asset::PhysicalMemory>;
}  // namespace plugin::resourceModel
