#include "resourceModel/asset/User.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<asset::User>;
}  // namespace plugin::resourceModel
