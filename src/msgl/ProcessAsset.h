#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "common/runtime/logger/Log.h"
#include "common/timeutil/Time.h"
#include "model/Handler.h"
#include "resourceModel/agent/WebhookScheduleTask.h"
#include "resourceModel/asset/AssetCollection.h"

namespace plugin::msgl {

namespace asset = resourceModel::asset;

// The handler set bound to one configuration.
class processAsset final : public model::Handler {
 public:
  // Asks `deps` for the category service of `config`, once.
  processAsset(model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config,
               std::shared_ptr<logger::Log> log)
      : deps_(deps), config_(std::move(config)), log_(std::move(log)), service_(deps_.GetService(config_)) {}

  [[nodiscard]] model::HandleResult HandleAsset(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleConfig(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleDrive(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleNetwork(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleService(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleShare(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleSoftware(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleUser(model::Request& request) override;
  [[nodiscard]] model::HandleResult HandleUserDetails(model::Request& request) override;

  // The wait before a status file is read again and the clock; tests replace
  // both so that nothing sleeps and time is under their control.
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  std::function<plugin::Time()> now = &plugin::Time::Now;

 private:
  // The registration-change flag of a full-inventory request body; false
  // when there is none or it cannot be read.
  [[nodiscard]] bool getRegIDTaskInput(model::Request& request);
  // Whether the request is a scheduled full inventory under the checksum
  // rule.
  [[nodiscard]] bool checksumRuleApplies(const model::Request& request) const;
  // The webhook task of a service request; no task and no error for an
  // empty body.
  [[nodiscard]] Result<std::optional<resourceModel::agent::WebhookScheduleTask>> getTaskInput(model::Request& request);
  // Stamps `record` and answers it under the broker path of `suffixKey`;
  // the body is encoded from it as it is sent, so it is taken over.
  template <class Record>
  [[nodiscard]] model::HandleResult answer(Record&& record, std::string_view suffixKey, std::string_view persist,
                                           const std::string& requestId) const;
  // The plain category routes: the list from `list` in `field` of a new
  // collection.
  template <class T>
  [[nodiscard]] model::HandleResult answerCategory(const model::Request& request, Result<std::vector<T>> list,
                                                   std::vector<T> asset::AssetCollection::*field,
                                                   std::string_view suffixKey);

  model::HandlerDependencies& deps_;
  std::shared_ptr<const model::AssetPluginConfig> config_;
  std::shared_ptr<logger::Log> log_;
  std::unique_ptr<model::Service> service_;
};

// Reads a webhook task from the base64 text of its JSON form.
[[nodiscard]] Result<resourceModel::agent::WebhookScheduleTask> transformTaskInput(std::string_view text);

// Merges `update` into `current`: objects met on both sides are merged
// member by member, every other value of `update` replaces the current one.
// No key is ever removed.
void copyMapValue(model::GenericMap& current, const model::GenericMap& update);

struct ProcessAssetFactoryImpl {
  [[nodiscard]] static std::shared_ptr<model::Handler> GetHandler(
      model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config);
};

}  // namespace plugin::msgl
