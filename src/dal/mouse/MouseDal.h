#pragma once

#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/Peripheral.h"

namespace plugin::dal::mouse {

// Pointing devices are not listed on this system: the collector answers an
// empty list.
class MouseDalImpl {
 public:
  [[nodiscard]] Result<std::vector<resourceModel::asset::Mouse>> Info(const core::MachineContext& /*machine*/) const {
    return {};
  }
};

}  // namespace plugin::dal::mouse
