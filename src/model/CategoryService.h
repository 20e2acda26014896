/*
 * Interface for fetching a single inventory category, each call returning its list by value
 * together with an error.
 */
#pragma once

// The category service: one list per category route, straight from the
// collector of that category.

#include <vector>

#include "common/exception/Error.h"
#include "resourceModel/asset/AssetCollection.h"
#include "resourceModel/useraccount/Collection.h"

namespace plugin::model {

class Service {
 public:
  // HandlerDependencies::GetService returns a unique_ptr to this base, so deleting through it
  // needs the virtual destructor.
  virtual ~Service() = default;
  [[nodiscard]] virtual Result<std::vector<resourceModel::asset::AssetDrive>> Drives() = 0;
  [[nodiscard]] virtual Result<std::vector<resourceModel::asset::InstalledSoftware>> InstalledSoftware() = 0;
  [[nodiscard]] virtual Result<std::vector<resourceModel::asset::AssetNetwork>> Network() = 0;
  // The qualified record type is required: inside this class, plain Service means the class
  // itself.
  [[nodiscard]] virtual Result<std::vector<resourceModel::asset::Service>> Services() = 0;
  [[nodiscard]] virtual Result<std::vector<resourceModel::asset::Share>> Shares() = 0;
  [[nodiscard]] virtual Result<std::vector<resourceModel::useraccount::Info>> UserDetails() = 0;
  [[nodiscard]] virtual Result<std::vector<resourceModel::asset::User>> Users() = 0;
};

}  // namespace plugin::model
