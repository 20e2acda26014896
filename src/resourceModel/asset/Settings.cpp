#include "resourceModel/asset/Settings.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::AssetPower>;
template class Record<asset::AssetDiagnostic>;
template class Record<asset::AssetFirewall>;
template class Record<asset::AssetLocationServices>;
template class Record<asset::AssetLocation>;
}  // namespace plugin::resourceModel
