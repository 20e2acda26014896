/*
 * Serves asset categories one at a time, each through a collector function stored in a table that
 * GetService fills. Most requests go straight through Run, which calls the collector on the shared
 * machine context and returns its list and error unchanged. Drives adds its own handling of faults
 * and errors, and network is wired to a collector that reports it as not implemented.
 */
#include "services/CategoryService.h"

#include "common/clar/TransactionId.h"
#include "common/exception/Fault.h"
#include "common/runtime/logger/Logger.h"
#include "dal/disk/DiskDal.h"
#include "dal/service/ServiceDal.h"
#include "dal/share/ShareDal.h"
#include "dal/software/SoftwareDal.h"
#include "dal/user/UserDal.h"
#include "dal/user/UserDetailsDal.h"
#include "model/Codes.h"

namespace plugin::services {

// An unset collector gives an empty list and no error. Otherwise machine_ is dereferenced, so it
// must not be null.
template <class T>
Result<std::vector<T>> ServiceImpl::Run(const CategoryCollector<T>& collector) const {
  if (!collector) {
    return {};
  }
  return collector(*machine_);
}

Result<std::vector<asset::AssetDrive>> ServiceImpl::Drives() {
  // A failed inventory gives what it has; one that ran out of time has
  // nothing to give, and an empty list would read as a machine without
  // drives: that is the route's error, as it is the service route's.
  Result<std::vector<asset::AssetDrive>> drives;
  auto fault = exception::CaptureFault([&] { drives = Run(collectors_.drive); });
  const std::string txn = clar::CurrentTransactionID();
  // A fault is logged and answered with an empty list and no error, so the caller can't tell it
  // from a machine without drives.
  if (fault) {
    log_->Error(txn, model::kFetchErrorCode, "Error while fetching Drives information,Error is %v, stack trace is %s",
                fault->description, fault->stack);
    return {};
  }
  // Tested before the general error branch, which would otherwise log the timeout and drop it.
  if (dal::core::IsTimeout(drives.err)) {
    return {{}, drives.err};
  }
  if (drives.err) {
    log_->Error(txn, model::kFetchErrorCode, "Failed to get complete drives data. Error %v", drives.err);
  }
  // The error is cleared on purpose here: with three drives read and one failure, the caller gets
  // the three drives and a null error.
  return {std::move(drives.value), nullptr};
}

// This method and the ones after it return the collector's error as it is and don't capture
// faults, unlike Drives.
Result<std::vector<asset::InstalledSoftware>> ServiceImpl::InstalledSoftware() {
  return Run(collectors_.installedSoftware);
}
Result<std::vector<asset::AssetNetwork>> ServiceImpl::Network() {
  return Run(collectors_.network);
}
Result<std::vector<asset::Service>> ServiceImpl::Services() {
  return Run(collectors_.service);
}
Result<std::vector<asset::Share>> ServiceImpl::Shares() {
  return Run(collectors_.share);
}
Result<std::vector<resourceModel::useraccount::Info>> ServiceImpl::UserDetails() {
  return Run(collectors_.userAccount);
}
Result<std::vector<asset::User>> ServiceImpl::Users() {
  return Run(collectors_.user);
}

// Returns an error rather than an empty list, so callers can tell an unsupported category from a
// machine without adapters.
Result<std::vector<asset::AssetNetwork>> NetworkNotImplemented(const dal::core::MachineContext& /*machine*/) {
  return {{}, MakeError("ErrNotImplemented")};
}

std::unique_ptr<model::Service> GetService(const std::shared_ptr<const model::AssetPluginConfig>& config,
                                           std::shared_ptr<const dal::core::MachineContext> machine,
                                           const dal::core::TimeBoxTable& boxes) {
  ServiceImpl::Collectors collectors;
  // Services and drives are wrapped with a limit from boxes, while users, accounts and shares are
  // called directly.
  collectors.service = TimeLimited(boxes.Service, machine, &dal::service::Info);
  collectors.user = &dal::user::Info;
  collectors.userAccount = &dal::userDetails::Info;
  collectors.drive = TimeLimited(boxes.Drives, machine, &dal::disk::Info);
  // The category's own entry point, with its own time limit and texts.
  collectors.installedSoftware = [config, machine](const dal::core::MachineContext& /*run*/) {
    // Uses the captured config and machine instead of the context passed by Run; the captured
    // pointers keep both objects alive as long as the collector exists.
    return dal::software::DalImpl(config, machine).Info();
  };
  collectors.network = &NetworkNotImplemented;
  collectors.share = &dal::share::Info;
  // machine is moved only here, after the wrappers and the lambda have used it; moving it earlier
  // would leave them with a null pointer.
  return std::make_unique<ServiceImpl>(std::move(collectors), std::move(machine), logger::Get());
}

}  // namespace plugin::services
