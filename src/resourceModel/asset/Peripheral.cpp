#include "resourceModel/asset/Peripheral.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::Monitor>;
template class Record<asset::GraphicCard>;
template class Record<asset::Keyboard>;
template class Record<asset::Mouse>;
}  // namespace plugin::resourceModel
