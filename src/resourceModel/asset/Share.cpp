#include "resourceModel/asset/Share.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::Share>;
}  // namespace plugin::resourceModel
