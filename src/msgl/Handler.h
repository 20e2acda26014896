#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/runtime/logger/Log.h"
#include "common/timeutil/Time.h"
#include "model/Handler.h"

namespace plugin::msgl {

// The handler set bound to one configuration.
class processAsset final : public model::Handler {
 public:
  processAsset(model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config,
               std::shared_ptr<logger::Log> log)
      : deps_(deps), config_(std::move(config)), log_(std::move(log)) {}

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

  model::HandlerDependencies& deps_;
  std::shared_ptr<const model::AssetPluginConfig> config_;
  std::shared_ptr<logger::Log> log_;
};

struct ProcessAssetFactoryImpl {
  [[nodiscard]] static std::shared_ptr<model::Handler> GetHandler(
      model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config);
};

}  // namespace plugin::msgl
