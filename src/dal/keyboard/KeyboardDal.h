#pragma once

#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/Peripheral.h"

namespace plugin::dal::keyboard {

// Keyboards are not listed on this system: the collector answers an
// empty list.
class KeyboardDalImpl {
 public:
  [[nodiscard]] Result<std::vector<resourceModel::asset::Keyboard>> Info(
      const core::MachineContext& /*machine*/) const {
    return {};
  }
};

}  // namespace plugin::dal::keyboard
