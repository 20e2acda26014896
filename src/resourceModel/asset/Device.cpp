#include "resourceModel/asset/Device.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::PCIDevice>;
template class Record<asset::USBDevice>;
template class Record<asset::USBBus>;
template class Record<asset::AssetThunderbolt>;
template class Record<asset::AssetCardReader>;
template class Record<asset::DiscBurning>;
template class Record<asset::AssetEthernet>;
}  // namespace plugin::resourceModel
