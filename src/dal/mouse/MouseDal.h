#pragma once

#include <vector>

#include "common/exception/Error.h"
#include "resourceModel/asset/Peripheral.h"

namespace plugin::dal::mouse {

// Pointing devices are not listed on this system: the collector answers an
// empty list.
class MouseDalImpl {
 public:
  [[nodiscard]] Result<std::vector<resourceModel::asset::Mouse>> Info() const { return {}; }
};

}  // namespace plugin::dal::mouse
