#pragma once

#include <string>

namespace plugin::clar {

// The transaction id most log calls carry: "asset-plugin" until the listener
// returns, then the handled request's id. Safe to read from any thread.
[[nodiscard]] std::string CurrentTransactionID();
void SetCurrentTransactionID(std::string id);

}  // namespace plugin::clar
