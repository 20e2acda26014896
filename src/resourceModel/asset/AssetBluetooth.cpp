#include "resourceModel/asset/AssetBluetooth.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::BluetoothHardware>;
template class Record<asset::BluetoothService>;
template class Record<asset::BluetoothDevice>;
template class Record<asset::AssetBluetooth>;
}  // namespace plugin::resourceModel
