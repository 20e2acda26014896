#include "resourceModel/useraccount/Collection.h"

// The writers and readers of these records are compiled here once.
namespace plugin::resourceModel {
template class Record<useraccount::Info>;
template class Record<useraccount::Collection>;
}  // namespace plugin::resourceModel
