#include "common/clar/TransactionId.h"

#include <mutex>

namespace plugin::clar {

namespace {

// The one process-wide id; never destroyed, so a worker still logging at
// exit reads a live value.
struct TransactionState {
  std::mutex mu;
  std::string id = "asset-plugin";
};

TransactionState& State() {
  static auto& state = *new TransactionState;
  return state;
}

}  // namespace

std::string CurrentTransactionID() {
  TransactionState& state = State();
  const std::lock_guard lock(state.mu);
  return state.id;
}

void SetCurrentTransactionID(std::string id) {
  TransactionState& state = State();
  const std::lock_guard lock(state.mu);
  state.id = std::move(id);
}

}  // namespace plugin::clar
