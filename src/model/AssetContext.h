#pragma once

#include <string>

namespace plugin::model {

struct Transaction {
  std::string TransactionID;
};

// Carries the request's "X-Request-Id" from the listener into the collection.
struct AssetContext : Transaction {};

}  // namespace plugin::model
