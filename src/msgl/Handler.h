#pragma once

#include <memory>

#include "common/runtime/logger/Log.h"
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

 private:
  model::HandlerDependencies& deps_;
  std::shared_ptr<const model::AssetPluginConfig> config_;
  std::shared_ptr<logger::Log> log_;
};

struct ProcessAssetFactoryImpl {
  [[nodiscard]] static std::shared_ptr<model::Handler> GetHandler(
      model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config);
};

}  // namespace plugin::msgl
