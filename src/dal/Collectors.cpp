/*
 * Answers a network query with an empty list and an ErrNotImplemented error.
 */
#include "dal/Collectors.h"

namespace plugin::dal {

Result<std::vector<asset::AssetNetwork>> NetworkRouteNotImplemented(const core::MachineContext& /*machine*/) {
  return {{}, MakeError("ErrNotImplemented")};
}

}  // namespace plugin::dal
