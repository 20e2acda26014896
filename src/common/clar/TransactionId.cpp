#include "common/clar/TransactionId.h"

#include <mutex>

namespace plugin::clar {

namespace {
std::mutex idMutex;
std::string currentTransactionID = "asset-plugin";  // NOLINT: the one process-wide id
}  // namespace

std::string CurrentTransactionID() {
  const std::lock_guard lock(idMutex);
  return currentTransactionID;
}

void SetCurrentTransactionID(std::string id) {
  const std::lock_guard lock(idMutex);
  currentTransactionID = std::move(id);
}

}  // namespace plugin::clar
