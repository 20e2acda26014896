/*
 * Builds the full asset inventory by taking a base collection from the data layer and adding
 * keyboards, mice, monitors and users to it. The work runs inside CaptureFault, so a fault becomes
 * an ordinary error result for the caller. A collector that merely returns an error is logged and
 * its partial list is still used.
 */
#include "services/AssetService.h"

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Fault.h"
#include "common/format/Formatter.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::services {

namespace {

using clar::kFetchErrorCode;

// Turns a captured fault into one error text that holds both its description and its stack.
Error FaultResult(const exception::FaultInfo& fault) {
  return Errorf("Error : %v, StackTrace : %s", fault.description, fault.stack);
}

}  // namespace

Result<std::shared_ptr<asset::AssetCollection>> assetServiceImpl::Process(const model::AssetContext& ctx) {
  Result<std::shared_ptr<asset::AssetCollection>> result;
  auto fault = exception::CaptureFault([&] {
    const auto dal = deps_.GetAssetDal();
    auto [collection, err] = dal->GetAssetData(ctx);
    // Only a missing collection ends the run with the error; when a collection and an error arrive
    // together, work continues and the error is dropped.
    if (!collection) {
      result = {nullptr, err};
      return;
    }
    const std::string txn = clar::CurrentTransactionID();
    // The run's own context: the monitors take their view from its one
    // hardware listing.
    const auto machine = dal->RunMachineContext();
    // Runs one peripheral collector, logging its failure under `what`.
    auto collect = [&](const auto& step, std::string_view start, std::string_view failure) {
      log_->Debug(txn, "%s", start);
      auto list = dal::RunStep(step, machine);
      if (list.err) {
        log_->Error(txn, kFetchErrorCode, logger::LogFormat(failure), list.err);
      }
      // The explicit move is needed because list.value is a member, which a plain return would
      // copy.
      return std::move(list.value);
    };
    // The four collectors finish before the collection is changed, so a fault in one of them
    // leaves it without partial additions.
    auto keyboards = collect(collectors_.keyboard, "Getting Keyboard Info", "Unable to get keyboard data from WMI %v");
    auto mice = collect(collectors_.mouse, "Getting Mouse Info", "Unable to get mouse data from WMI %v");
    auto monitors = collect(collectors_.monitor, "Getting Monitor Info", "Unable to get monitor data from WMI %v");
    auto users = collect(collectors_.user, "Getting User Info", "Unable to get user data from WMI %v");
    collection->Mouse = std::move(mice);
    collection->Keyboards = std::move(keyboards);
    // An empty monitor list keeps what the collection already had, whereas mice, keyboards and
    // users are overwritten even by empty lists.
    if (!monitors.empty()) {
      collection->Monitors = std::move(monitors);
    }
    collection->Users = std::move(users);
    // An error that came with a collection does not fail the inventory.
    result = {collection, nullptr};
  });
  // Checked before result is used, so a fault discards the whole inventory.
  if (fault) {
    return {nullptr, FaultResult(*fault)};
  }
  return result;
}

Result<std::vector<asset::AssetAntiVirus>> assetServiceImpl::ProcessAntivirusData() {
  Result<std::vector<asset::AssetAntiVirus>> result;
  auto fault = exception::CaptureFault([&] { result = deps_.GetAssetDal()->GetAntiVirus(); });
  if (fault) {
    return {{}, FaultResult(*fault)};
  }
  return result;
}

std::unique_ptr<model::AssetService> AssetServiceFactoryImpl::GetAssetService(model::AssetServiceDependencies& deps) {
  // The service keeps a reference to deps, which must outlive it; the collector table is copied
  // into it.
  return std::make_unique<assetServiceImpl>(deps, dal::kCollectors, logger::Get());
}

}  // namespace plugin::services
