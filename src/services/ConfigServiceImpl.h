#pragma once

#include <memory>

#include "common/runtime/logger/Log.h"
#include "model/ConfigService.h"

namespace plugin::services {

// The configuration service: forwards to a new file accessor for every call
// and adds the defaults and the process-wide cache of the typed configuration.
class configServiceImpl final : public model::ConfigService {
 public:
  configServiceImpl(model::ConfigServiceDependencies& deps, std::shared_ptr<logger::Log> log)
      : deps_(deps), log_(std::move(log)) {}

  [[nodiscard]] Result<std::shared_ptr<model::GenericMap>> GetAssetPluginConfMap() override;
  [[nodiscard]] Result<std::shared_ptr<const model::AssetPluginConfig>> GetAssetPluginConfig() override;
  [[nodiscard]] Result<model::GenericMap> GetAssetPluginStatusMap() override;
  [[nodiscard]] Error SetAssetPluginMap(const model::GenericMap& map) override;
  [[nodiscard]] Error SetAssetPluginStatusMap(const model::GenericMap& map) override;

 private:
  model::ConfigServiceDependencies& deps_;
  std::shared_ptr<logger::Log> log_;
};

struct ConfigServiceFactoryImpl {
  [[nodiscard]] static std::unique_ptr<model::ConfigService> GetConfigService(model::ConfigServiceDependencies& deps);
};

// Applies the defaults of the paths and broker paths.
void ApplyConfigDefaults(model::AssetPluginConfig& config);

// Forgets the loaded configuration so the next call reads the file again;
// only tests need this, a process loads it once.
void ForgetLoadedConfig();

}  // namespace plugin::services
