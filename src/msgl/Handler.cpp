/*
 * Answers inventory requests; the full inventory is the route with real work behind it.
 * HandleAsset reads the request flag and the saved status, collects the data, and for scheduled
 * requests compares a checksum with the saved one to decide whether to report at all. When it does
 * report, it records the start time in the status file and returns the encoded collection. The
 * status file is the memory between runs, so the order of its reads and writes matters.
 */
#include "msgl/Handler.h"

#include "common/clar/TransactionId.h"
#include "common/json/SerializerJSON.h"
#include "common/runtime/logger/Logger.h"
#include "msgl/AssetListener.h"
#include "msgl/Encoding.h"
#include "msgl/Reporting.h"
#include "resourceModel/agent/WebhookScheduleTask.h"

namespace plugin::msgl {

namespace {

// Only the agent's own scheduler at the literal full-inventory path is held
// to the checksum rule; any other caller gets an answer.
constexpr std::string_view kScheduledAssetPath = "/asset";
constexpr std::string_view kScheduler = "CRON-SCHEDULER";
// processAssetImpl::Process compares the error text with this word to answer 204 instead of 500,
// so both places must change together.
constexpr std::string_view kNoChangeInAssetData = "noChangeInAssetData";

// A missing key gives an empty string, which makes createResponseBody leave out the broker path
// header.
std::string URLSuffixOf(const model::AssetPluginConfig& config, const std::string& key) {
  const auto it = config.URLSuffix.find(key);
  return it == config.URLSuffix.end() ? std::string() : it->second;
}

// The routes whose collectors are not built yet answer through the normal
// error path.
model::HandleResult NotImplemented() {
  // With no response set, processAssetImpl::Process answers this error with status 500.
  return {nullptr, MakeError("ErrNotImplemented")};
}

}  // namespace

bool processAsset::getRegIDTaskInput(model::Request& request) {
  if (!request.Body) {
    return false;
  }
  // This uses up the body stream, so the body can be read only once per request.
  auto [body, readErr] = ReadAll(*request.Body);
  if (readErr) {
    log_->Error(clar::CurrentTransactionID(), "", "getTaskInput failed as error occur while read request body : *%v",
                readErr);
    return false;
  }
  if (body.empty()) {
    return false;
  }
  // The body is Base64 text around a JSON task. JSON is parsed only if the Base64 step succeeded,
  // and the check below covers both errors.
  auto [decoded, decodeErr] = protocol::Base64Decode(body);
  resourceModel::agent::TaskInput task;
  if (!decodeErr) {
    decodeErr = json::GetDeserializerJSON()->ReadString(&task, decoded);
  }
  if (decodeErr) {
    log_->Error("test", "decodeerror", "error %v", decodeErr);
    return false;
  }
  return task.RegIDChangeMappingReq;
}

bool processAsset::checksumRuleApplies(const model::Request& request) const {
  // The path must be equal, not just a prefix: /asset/ would not fall under the rule.
  return config_->ValidateChecksumForFullAsset && request.Path == kScheduledAssetPath &&
         request.headers.GetKeyValue("Initiated-By") == kScheduler;
}

model::HandleResult processAsset::HandleAsset(model::Request& request) {
  const bool regIdChanged = getRegIDTaskInput(request);
  // Taken before collecting, so the time saved at the end marks the start of the run, not its
  // finish.
  const plugin::Time start = now();
  const model::GenericMap status = ReadStatusMapWithRetry(deps_, sleep).value;
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");

  model::AssetContext context;
  context.TransactionID = requestId;
  auto [collection, collectErr] = deps_.GetAssetService()->Process(context);
  // The collection decides whether to go on: the request ends here only when there is none.
  if (!collection) {
    return {nullptr, collectErr};
  }

  if (checksumRuleApplies(request)) {
    const std::string txn = clar::CurrentTransactionID();
    const asset::AssetCollection processed = processAssetData(*collection, config_->IgnoreSoftwares, *log_);
    log_->Debug(txn, "processedAssetData :: %v", CompactJSON{processed});
    // The checksum covers the processed data, while the answer body is encoded from the collection
    // itself.
    const std::string md5 = GetMD5OnData(processed);
    // Data is withheld only if the registration flag is off, the saved checksum is equal and
    // shouldInvokeAsset says no. This return comes before both status updates, so a withheld run
    // does not restart the interval.
    if (!regIdChanged && StatusHoldsChecksum(status, kFullAssetMD5Key, md5) &&
        !shouldInvokeAsset(status, request, config_->MinIntervalToInvokeFullAsset, now(), *log_)) {
      log_->Info(txn, "Asset checksum is same, hence data will not be reported");
      return {nullptr, MakeError(std::string(kNoChangeInAssetData))};
    }
    if (Error err = UpdateMD5InCfg(deps_, *log_, sleep, md5, std::string(kFullAssetMD5Key))) {
      // A failed checksum update is only logged; the inventory is still reported.
      log_->Error(txn, "config update failed", "fullAssetMD5 Error ::, %v", err);
    }
    log_->Info(txn, "fullAssetMD :: %v", md5);
  }

  // Every answer with data restarts the minimum interval, whoever asked.
  std::unique_ptr<model::ConfigService> configService = deps_.GetConfigService();
  // Read again instead of reusing the earlier status, so that entries saved since then are not
  // overwritten with old ones.
  model::GenericMap latest = configService->GetAssetPluginStatusMap().value;
  // Anything but an object is replaced by an empty one, since a key can be set only on an object.
  if (!latest.is_object()) {
    latest = model::GenericMap::object();
  }
  latest[std::string(kLastAssetInvocationKey)] = start.FormatRFC3339();
  (void)configService->SetAssetPluginStatusMap(latest);

  auto [body, encodeErr] = MarshalJSON(*collection);
  if (encodeErr) {
    return {nullptr, encodeErr};
  }
  return {createResponseBody(std::move(body), URLSuffixOf(*config_, "assetCollection"), "true", requestId), nullptr};
}
model::HandleResult processAsset::HandleConfig(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleDrive(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleNetwork(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleService(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleShare(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleSoftware(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleUser(model::Request& /*request*/) {
  return NotImplemented();
}
model::HandleResult processAsset::HandleUserDetails(model::Request& /*request*/) {
  return NotImplemented();
}

std::shared_ptr<model::Handler> ProcessAssetFactoryImpl::GetHandler(
    model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config) {
  // The handler refers to deps without owning it, so deps must outlive every handler made here.
  return std::make_shared<processAsset>(deps, std::move(config), logger::Get());
}

}  // namespace plugin::msgl
