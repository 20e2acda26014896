#pragma once

#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/useraccount/Collection.h"

namespace plugin::dal::userDetails {

// User accounts are not listed on this system: the collector answers an
// empty list.
[[nodiscard]] inline Result<std::vector<resourceModel::useraccount::Info>> Info(
    const core::MachineContext& /*machine*/) {
  return {};
}

}  // namespace plugin::dal::userDetails
