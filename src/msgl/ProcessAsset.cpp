/*
 * Turns inventory requests into responses: collected data becomes a JSON body sent under a suffix
 * looked up in the configuration. The full, network and software routes also compare a checksum of
 * a normalised copy with the one kept in the status file, so an unchanged list can be held back.
 * That status file is the state shared between calls, and it is read afresh before it is changed.
 * The configuration route stands apart: it merges an update into the stored configuration and
 * writes the result only after a trial decode.
 */
#include "msgl/ProcessAsset.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "common/clar/TransactionId.h"
#include "common/exception/Exception.h"
#include "common/exception/Fault.h"
#include "common/json/JsonValue.h"
#include "common/json/SerializerJSON.h"
#include "common/pluginUtils/PluginFile.h"
#include "common/runtime/logger/Logger.h"
#include "common/text/Text.h"
#include "msgl/AssetListener.h"
#include "msgl/Encoding.h"
#include "msgl/Reporting.h"
#include "resourceModel/agent/WebhookScheduleTask.h"
#include "services/ConfigServiceImpl.h"

namespace plugin::msgl {

namespace {

// Only the agent's own scheduler at the literal full-inventory path is held
// to the checksum rule; any other caller gets an answer.
constexpr std::string_view kScheduledAssetPath = "/asset";
constexpr std::string_view kScheduler = "CRON-SCHEDULER";
// Text of the error HandleAsset returns, with no response, when an unchanged inventory is held
// back.
constexpr std::string_view kNoChangeInAssetData = "noChangeInAssetData";

// A key without an entry gives an empty suffix instead of an error, so a gap in the configuration
// does not stop an answer from being built.
std::string URLSuffixOf(const model::AssetPluginConfig& config, const std::string& key) {
  const auto it = config.URLSuffix.find(key);
  return it == config.URLSuffix.end() ? std::string() : it->second;
}

// The network route waits before it collects: the agent asks right after
// a change of the machine's addresses, and they take a moment to settle.
constexpr std::chrono::milliseconds kNetworkWait{5000};

// A configuration update: one JSON object ("null" is an empty one), with
// nothing but white space after it.
Result<model::GenericMap> ParseConfigUpdate(std::string_view body) {
  auto [value, err] = json::ParseFirst(body);
  if (err) {
    return {{}, err};
  }
  // `first` is a view into `body`, so the pointer difference is its offset and the rest starts at
  // offset plus size. For `{"a":1} x` that is 0 + 7, which leaves " x" and refuses the update.
  const std::string_view first = json::FirstValue(body);
  const std::string_view rest = body.substr(static_cast<std::size_t>(first.data() - body.data()) + first.size());
  if (!text::TrimSpace(rest).empty()) {
    return {{}, MakeError("invalid character after top-level value in configuration update")};
  }
  // Tested after the trailing text, so "null" followed by more characters is still refused.
  if (value.is_null()) {
    return {model::GenericMap::object(), nullptr};
  }
  if (!value.is_object()) {
    return {{}, Errorf("cannot merge a JSON %s into the configuration", value.type_name())};
  }
  return {std::move(value), nullptr};
}

// A file that exists but holds nothing usable (too big, not a regular
// file, not JSON, not an object); missing or forbidden files still fail.
bool IsUnusableContent(const Error& err) {
  // The error is recognised by its whole text, so a wrapped or extended message would not match
  // and the update would fail instead of replacing the file.
  const std::string code = err.Text();
  return code == json::kJSONInvalidFilePathOrUnableToRead || code == json::kJSONInvalidStream ||
         code == json::kJSONFailedToDeserialize;
}

// The plugin's own keys nest two levels; the rest is room for keys it
// carries without reading.
constexpr int kMaxConfigDepth = 64;

// Nesting depth of a value (a scalar is 0), without recursion.
int NestingDepth(const model::GenericMap& value) {
  // For {"a":{"b":1}} the root raises `deepest` to 1, the inner object to 2, and the scalar is
  // skipped, giving 2. An empty object or array counts as one level.
  int deepest = 0;
  std::vector<std::pair<const model::GenericMap*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) {
      continue;
    }
    deepest = std::max(deepest, depth + 1);
    // Here `deepest` is already 65 or more, which is enough for the caller's comparison with 64 to
    // refuse the value.
    if (depth + 1 > kMaxConfigDepth) {
      return deepest;  // too deep already: no need to look further
    }
    for (const auto& child : *item) {
      pending.emplace_back(&child, depth + 1);
    }
  }
  return deepest;
}

// Whether the next run could use the merged configuration: its text fits
// what the reader accepts, it decodes into the typed configuration and its
// routes keep the configuration route within reach. The text is built at
// most once and never past the read limit.
Error CheckNextConfiguration(const model::GenericMap& merged) {
  const auto refuse = [](Error cause) { return exception::New("ErrAssetPluginConfig", std::move(cause)); };
  // Depth comes first, so a value nested too deep is turned away before any text is built or
  // decoded from it.
  if (NestingDepth(merged) > kMaxConfigDepth) {
    return refuse(Errorf("configuration nested deeper than %d levels", kMaxConfigDepth));
  }
  auto [text, encodeErr] =
      json::EncodeIndented(json::ValueEncodable(merged), static_cast<std::size_t>(kMaxPluginFileSize));
  if (encodeErr) {
    return refuse(encodeErr);
  }
  model::AssetPluginConfig next;
  if (Error err = json::GetDeserializerJSON()->ReadString(&next, text)) {
    return refuse(err);
  }
  // Defaults go in before the routes are checked, so the check sees the configuration with its
  // gaps filled. `next` is then dropped: only the verdict counts, and the caller stores the merged
  // map itself.
  services::ApplyConfigDefaults(next);
  if (Error err = CheckRoutes(next.PluginPath)) {
    return refuse(err);
  }
  return nullptr;
}

}  // namespace

// Reads the body to its end and decodes base64, then JSON. Failures are logged and not returned,
// so HandleAsset still collects; it just treats the registration as unchanged, and the checksum
// rule may then hold the answer back.
bool processAsset::getRegIDTaskInput(model::Request& request) {
  if (!request.Body) {
    return false;
  }
  auto [body, readErr] = ReadAll(*request.Body);
  if (readErr) {
    log_->Error(clar::CurrentTransactionID(), "", "getTaskInput failed as error occur while read request body : *%v",
                readErr);
    return false;
  }
  if (body.empty()) {
    return false;
  }
  auto [decoded, decodeErr] = protocol::Base64Decode(body);
  resourceModel::agent::TaskInput task;
  // The JSON step runs only on decoded text and reuses `decodeErr`, so either failure ends in the
  // same log line.
  if (!decodeErr) {
    decodeErr = json::GetDeserializerJSON()->ReadString(&task, decoded);
  }
  if (decodeErr) {
    log_->Error("test", "decodeerror", "error %v", decodeErr);
    return false;
  }
  return task.RegIDChangeMappingReq;
}

// All three conditions must hold. A request for the same path from another initiator skips the
// whole checksum step: it is not held back, and its checksum is not stored either.
bool processAsset::checksumRuleApplies(const model::Request& request) const {
  return config_->ValidateChecksumForFullAsset && request.Path == kScheduledAssetPath &&
         request.headers.GetKeyValue("Initiated-By") == kScheduler;
}

// Collects first and decides afterwards, because the checksum needs the finished collection. The
// start time is taken before collecting and later stored as the time of this invocation.
model::HandleResult processAsset::HandleAsset(model::Request& request) {
  const bool regIdChanged = getRegIDTaskInput(request);
  const plugin::Time start = now();
  const model::GenericMap status = ReadStatusMapWithRetry(deps_, sleep).value;
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");

  model::AssetContext context;
  context.TransactionID = requestId;
  auto [collection, collectErr] = deps_.GetAssetService()->Process(context);
  // Only a missing collection ends the request; one that arrives together with an error is still
  // used.
  if (!collection) {
    return {nullptr, collectErr};
  }

  if (checksumRuleApplies(request)) {
    const std::string txn = clar::CurrentTransactionID();
    // `processed` reads the packages out of *collection, so it has to be used up before the
    // collection is moved into the body below. The call also sorts the adapters' address lists
    // that the answer will carry.
    const ProcessedAsset processed = processAssetData(*collection, config_->IgnoreSoftwares, *log_);
    log_->Debug(txn, "processedAssetData :: %v", CompactJSON{processed});
    const std::string md5 = GetMD5OnData(processed);
    // Holding back needs three things at once: no registration change, an equal checksum and an
    // interval not yet over. With a minimum of 60 minutes, an unchanged inventory is held back 59
    // minutes after the stored time and sent again at 60.
    if (!regIdChanged && StatusHoldsChecksum(status, kFullAssetMD5Key, md5) &&
        !shouldInvokeAsset(status, request, config_->MinIntervalToInvokeFullAsset, now(), *log_)) {
      log_->Info(txn, "Asset checksum is same, hence data will not be reported");
      return {nullptr, MakeError(std::string(kNoChangeInAssetData))};
    }
    // A failed write is only logged. The inventory still goes out, and since the old checksum may
    // remain, the next run may send it again.
    if (Error err = UpdateMD5InCfg(deps_, *log_, sleep, md5, std::string(kFullAssetMD5Key))) {
      log_->Error(txn, "config update failed", "fullAssetMD5 Error ::, %v", err);
    }
    log_->Info(txn, "fullAssetMD :: %v", md5);
  }

  // Every answer with data restarts the minimum interval, whoever asked.
  std::unique_ptr<model::ConfigService> configService = deps_.GetConfigService();
  // Read again instead of reusing `status`: UpdateMD5InCfg may have just stored a new checksum,
  // and writing the older map back would undo it.
  model::GenericMap latest = configService->GetAssetPluginStatusMap().value;
  if (!latest.is_object()) {
    latest = model::GenericMap::object();
  }
  // The stored time is the start of the request, so time spent collecting counts towards the
  // interval. A run that starts at 10:00 and takes three minutes still lets a 60-minute interval
  // end at 11:00.
  latest[std::string(kLastAssetInvocationKey)] = start.FormatRFC3339();
  (void)configService->SetAssetPluginStatusMap(latest);

  auto [body, encodeErr] = JsonBody::Make(std::move(collection));
  if (encodeErr) {
    return {nullptr, encodeErr};
  }
  return {createResponseBody(std::move(body), URLSuffixOf(*config_, "assetCollection"), "true", requestId), nullptr};
}
// The common end of the category routes. The creation time and creator are set on the record
// before the body is made from it, and an encoding failure becomes an error without a response.
template <class Record>
model::HandleResult processAsset::answer(Record&& record, std::string_view suffixKey, std::string_view persist,
                                         const std::string& requestId) const {
  // Whether the caller passes a temporary or a named object, remove_cvref_t gives a plain record
  // type here, so the body shares ownership of a record of its own and does not refer to a local
  // of the handler.
  auto held = std::make_shared<std::remove_cvref_t<Record>>(std::forward<Record>(record));
  held->CreateTimeUTC = now().UTC();
  held->CreatedBy = kCreatedBy;
  auto [body, err] = JsonBody::Make(std::move(held));
  if (err) {
    return {nullptr, err};
  }
  return {createResponseBody(std::move(body), URLSuffixOf(*config_, std::string(suffixKey)), std::string(persist),
                             requestId),
          nullptr};
}

// `list` is an argument, so the service has already finished or failed when this starts. The
// member pointer selects the one field to fill, and its type ties T to the element type of the
// list, so a mismatched pair does not compile.
template <class T>
model::HandleResult processAsset::answerCategory(const model::Request& request, Result<std::vector<T>> list,
                                                 std::vector<T> asset::AssetCollection::*field,
                                                 std::string_view suffixKey) {
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");
  if (list.err) {
    return {nullptr, list.err};
  }
  asset::AssetCollection collection;
  collection.*field = std::move(list.value);
  return answer(std::move(collection), suffixKey, "false", requestId);
}

model::HandleResult processAsset::HandleDrive(model::Request& request) {
  return answerCategory(request, service_->Drives(), &asset::AssetCollection::Drives, "assetDrive");
}
model::HandleResult processAsset::HandleShare(model::Request& request) {
  return answerCategory(request, service_->Shares(), &asset::AssetCollection::Shares, "assetShare");
}
model::HandleResult processAsset::HandleUser(model::Request& request) {
  return answerCategory(request, service_->Users(), &asset::AssetCollection::Users, "assetUser");
}

// Cannot go through answerCategory, which builds an AssetCollection: user details have a record
// type of their own. It also passes "true" where the plain category routes pass "false".
model::HandleResult processAsset::HandleUserDetails(model::Request& request) {
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");
  auto [users, err] = service_->UserDetails();
  if (err) {
    return {nullptr, err};
  }
  resourceModel::useraccount::Collection collection;
  collection.Users = std::move(users);
  return answer(std::move(collection), "assetUserDetails", "true", requestId);
}

Result<resourceModel::agent::WebhookScheduleTask> transformTaskInput(std::string_view text) {
  // getTaskInput turns an empty body away earlier, so on that path this catches a body of nothing
  // but white space. The test works on a trimmed view; the decoder gets the text as it came.
  if (text::TrimSpace(text).empty()) {
    return {{}, MakeError("transforming empty task input message is invalid operation")};
  }
  auto [decoded, decodeErr] = protocol::Base64Decode(text);
  if (decodeErr) {
    return {{}, decodeErr};
  }
  resourceModel::agent::WebhookScheduleTask task;
  if (Error err = json::GetDeserializerJSON()->ReadString(&task, decoded)) {
    return {{}, err};
  }
  return {std::move(task), nullptr};
}

// Has three outcomes: a task, an error, or neither. A null body is an error while an empty one is
// not, so callers must test the error first and then the optional.
Result<std::optional<resourceModel::agent::WebhookScheduleTask>> processAsset::getTaskInput(model::Request& request) {
  const std::string txn = clar::CurrentTransactionID();
  if (!request.Body) {
    return {std::nullopt, MakeError("get task input received request body as nil")};
  }
  auto [body, readErr] = ReadAll(*request.Body);
  if (readErr) {
    log_->Error(txn, "", "getTaskInput failed as error occur while read request body : *%v", readErr);
    return {std::nullopt, readErr};
  }
  if (body.empty()) {
    return {};
  }
  auto [task, err] = transformTaskInput(body);
  if (err) {
    log_->Error(txn, "", "Error occur while transforming task input body : *%v", err);
    return {std::nullopt, err};
  }
  return {std::move(task), nullptr};
}

// The answer is built before the task body is read, so a faulty task costs the echoed headers but
// not the service list.
model::HandleResult processAsset::HandleService(model::Request& request) {
  model::HandleResult result;
  // A fault raised anywhere in the lambda is turned into an ordinary error carrying its
  // description and stack. A response already built by then is given up.
  auto fault = exception::CaptureFault([&] {
    result = answerCategory(request, service_->Services(), &asset::AssetCollection::Services, "assetService");
    // Without a response there are no headers to set; `result` already holds the error and is
    // returned as it is.
    if (!result.response) {
      return;
    }
    auto [task, err] = getTaskInput(request);
    if (err) {
      log_->Error(clar::CurrentTransactionID(), "", "getTaskInput failed as error occur while read task input : *%v",
                  err);
      return;
    }
    // A request without a task body gets the answer without the echo.
    if (task) {
      result.response->headers.SetKeyValue("Content-Webhook", task->Webhook);
      result.response->headers.SetKeyValue("Accept-Encoding", task->DataCompressionType);
    }
  });
  if (fault) {
    return {nullptr, Errorf("HandleService Error : %v, StackTrace : %s", fault->description, fault->stack)};
  }
  return result;
}

// Waits, collects, then compares. An unchanged list still gets a response, only without a body,
// unlike the full inventory, which reports an error in that case.
model::HandleResult processAsset::HandleNetwork(model::Request& request) {
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");
  const std::string txn = clar::CurrentTransactionID();
  sleep(kNetworkWait);
  auto [networks, err] = service_->Network();
  if (err) {
    return {nullptr, err};
  }
  // The copies serve the checksum only. `networks` keeps its lease times and is what gets sent,
  // with its address lists now sorted.
  const std::vector<asset::AssetNetwork> normalised = processNetworkData(networks, *log_);
  const std::string md5 = GetMD5OnData(normalised);
  log_->Trace(requestId, "Sorted network data: %+v, MD5: %v", CompactJSON{resourceModel::ListOf(normalised)}, md5);
  auto [status, statusErr] = ReadStatusMapWithRetry(deps_, sleep);
  // Not fatal: a map without a stored checksum matches nothing, so the list is sent rather than
  // lost.
  if (statusErr) {
    log_->Error(txn, "config update failed", " Error ::, %v", statusErr);
  }
  if (StatusHoldsChecksum(status, kNetworkMD5Key, md5)) {
    log_->Info(txn, "Network MD5 is same, hence data will not be reported");
    return {createResponseBody(std::nullopt, URLSuffixOf(*config_, "assetNetwork"), "false", requestId), nullptr};
  }
  asset::AssetCollection collection;
  collection.Networks = std::move(networks);
  auto result = answer(std::move(collection), "assetNetwork", "false", requestId);
  // The checksum is kept only for an answer that can go out: a list that
  // was never delivered must not be suppressed next time.
  if (result.response) {
    if (Error updateErr = UpdateMD5InCfg(deps_, *log_, sleep, md5, std::string(kNetworkMD5Key))) {
      log_->Error(txn, "config update failed", "networkMD5 Error ::, %v", updateErr);
    }
  }
  return result;
}

// Works like the network route, but the checksum leaves out the packages named in IgnoreSoftwares
// while the answer still lists them.
model::HandleResult processAsset::HandleSoftware(model::Request& request) {
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");
  const std::string txn = clar::CurrentTransactionID();
  auto [softwares, err] = service_->InstalledSoftware();
  if (err) {
    return {nullptr, err};
  }
  // The processed view points into `softwares` and lives only for this expression, so the list can
  // be moved into the collection afterwards.
  const std::string md5 = GetMD5OnData(processInstalledSoftwares(softwares, config_->IgnoreSoftwares, *log_));
  const model::GenericMap status = ReadStatusMapWithRetry(deps_, sleep).value;
  if (StatusHoldsChecksum(status, kSoftwareMD5Key, md5)) {
    log_->Info(txn, "Install Software MD5 is same, hence data will not be reported");
    return {createResponseBody(std::nullopt, URLSuffixOf(*config_, "assetInstalledSoftware"), "false", requestId),
            nullptr};
  }
  asset::AssetCollection collection;
  collection.InstalledSoftwares = std::move(softwares);
  // Fetched after the comparison, so antivirus data takes no part in the checksum and is not
  // collected for an answer that is held back. An error here is dropped and the packages go out
  // without it.
  auto antiviruses = deps_.GetAssetService()->ProcessAntivirusData().value;
  if (!antiviruses.empty()) {
    collection.AntiViruses = std::move(antiviruses);
  }
  auto result = answer(std::move(collection), "assetInstalledSoftware", "false", requestId);
  if (result.response) {
    if (Error updateErr = UpdateMD5InCfg(deps_, *log_, sleep, md5, std::string(kSoftwareMD5Key))) {
      log_->Error(txn, "config update failed", " softwareMD5 Error ::, %v", updateErr);
    }
  }
  return result;
}

// With current {"a":{"x":1,"y":2},"b":3} and update {"a":{"x":5},"b":{"z":1}} the result is
// {"a":{"x":5,"y":2},"b":{"z":1}}. Arrays are replaced whole, and a null is stored as a null
// rather than deleting its key.
void copyMapValue(model::GenericMap& current, const model::GenericMap& update) {
  if (!update.is_object()) {
    return;
  }
  for (const auto& [key, value] : update.items()) {
    auto it = current.find(key);
    if (it != current.end() && it->is_object() && value.is_object()) {
      copyMapValue(*it, value);
    } else {
      current[key] = value;
    }
  }
}

// Runs parse, read, merge, check and write in that order, so the file is written only once every
// earlier step has passed.
model::HandleResult processAsset::HandleConfig(model::Request& request) {
  const std::string requestId = request.headers.GetKeyValue("X-Request-Id");
  auto [body, readErr] = ReadAll(*request.Body);
  if (readErr) {
    return {nullptr, readErr};
  }
  auto [update, parseErr] = ParseConfigUpdate(body);
  if (parseErr) {
    return {nullptr, parseErr};
  }
  auto [current, confErr] = deps_.GetConfigService()->GetAssetPluginConfMap();
  // Unusable content is let through so that the update can replace it. Other read errors stop
  // here, since merging into nothing would lose settings that may still be on disk.
  if (confErr && !IsUnusableContent(confErr)) {
    return {nullptr, confErr};
  }
  if (confErr) {
    // The update is the only way to repair the file from afar.
    log_->Warn(clar::CurrentTransactionID(), "configuration file unusable, the update replaces it ::, %v", confErr);
  }
  // Starts from a copy of the stored object, or from an empty one if there is none to use; in that
  // case the update alone becomes the configuration.
  model::GenericMap merged =
      !confErr && current && current->is_object() ? *current : model::GenericMap(model::GenericMap::object());
  copyMapValue(merged, update);
  // The merged result is checked, not the update alone, because a small update can still push the
  // whole past the size or depth limit.
  if (Error err = CheckNextConfiguration(merged)) {
    log_->Error(clar::CurrentTransactionID(), "config update failed", "configuration update refused ::, %v", err);
    return {nullptr, err};
  }
  // Only the stored configuration changes. `config_` stays as it was, so this handler goes on with
  // the settings it was built with.
  if (Error err = deps_.GetConfigService()->SetAssetPluginMap(merged)) {
    return {nullptr, err};
  }
  log_->Info(clar::CurrentTransactionID(), "Received config - operation completed");
  return {createResponseBody(std::string(R"({"result":"success"})"), "", "", requestId), nullptr};
}

// The handler keeps `deps` by reference and must not outlive it, while the configuration is shared
// and stays alive with the handler.
std::shared_ptr<model::Handler> ProcessAssetFactoryImpl::GetHandler(
    model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config) {
  return std::make_shared<processAsset>(deps, std::move(config), logger::Get());
}

}  // namespace plugin::msgl
