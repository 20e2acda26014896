#include "resourceModel/asset/InstalledSoftware.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::InstalledSoftware>;
template class Record<asset::SoftwareLicenses>;
template class Record<asset::AssetAntiVirus>;
}  // namespace plugin::resourceModel
