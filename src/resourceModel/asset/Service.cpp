#include "resourceModel/asset/Service.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::Service>;
}  // namespace plugin::resourceModel
