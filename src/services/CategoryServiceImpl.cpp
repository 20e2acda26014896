#include "services/CategoryServiceImpl.h"

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Fault.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::services {

Result<std::vector<asset::AssetDrive>> ServiceImpl::Drives() {
  // A failed inventory gives what it has; one that ran out of time has
  // nothing to give, and an empty list would read as a machine without
  // drives: that is the route's error, as it is the service route's.
  Result<std::vector<asset::AssetDrive>> drives;
  auto fault = exception::CaptureFault([&] { drives = dal::RunStep(collectors_.drives, machine_); });
  const std::string txn = clar::CurrentTransactionID();
  if (fault) {
    log_->Error(txn, clar::kFetchErrorCode, "Error while fetching Drives information,Error is %v, stack trace is %s",
                fault->description, fault->stack);
    return {};
  }
  if (dal::core::IsTimeout(drives.err)) {
    return {{}, drives.err};
  }
  if (drives.err) {
    log_->Error(txn, clar::kFetchErrorCode, "Failed to get complete drives data. Error %v", drives.err);
  }
  return {std::move(drives.value), nullptr};
}

Result<std::vector<asset::InstalledSoftware>> ServiceImpl::InstalledSoftware() {
  return dal::RunStep(collectors_.installedSoftwareRoute, machine_);
}
Result<std::vector<asset::AssetNetwork>> ServiceImpl::Network() {
  return dal::RunStep(collectors_.networkRoute, machine_);
}
Result<std::vector<asset::Service>> ServiceImpl::Services() {
  return dal::RunStep(collectors_.service, machine_);
}
Result<std::vector<asset::Share>> ServiceImpl::Shares() {
  return dal::RunStep(collectors_.share, machine_);
}
Result<std::vector<resourceModel::useraccount::Info>> ServiceImpl::UserDetails() {
  return dal::RunStep(collectors_.userAccount, machine_);
}
Result<std::vector<asset::User>> ServiceImpl::Users() {
  return dal::RunStep(collectors_.user, machine_);
}

std::unique_ptr<model::Service> GetService(std::shared_ptr<const dal::core::MachineContext> machine) {
  return std::make_unique<ServiceImpl>(dal::kCollectors, std::move(machine), logger::Get());
}

}  // namespace plugin::services
