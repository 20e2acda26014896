#pragma once

#include <memory>

#include "common/runtime/logger/Log.h"
#include "model/ConfigService.h"

namespace plugin::dal {

// Reads and writes the configuration and status files.
class configDalImpl final : public model::ConfigDal {
 public:
  configDalImpl(model::ConfigDalDependencies& deps, std::shared_ptr<logger::Log> log)
      : deps_(deps), log_(std::move(log)) {}

  [[nodiscard]] Result<std::shared_ptr<model::AssetPluginConfig>> GetAssetPluginConf() override;
  [[nodiscard]] Result<std::shared_ptr<model::GenericMap>> GetAssetPluginConfMap() override;
  [[nodiscard]] Result<model::GenericMap> GetAssetPluginStatusMap() override;
  [[nodiscard]] Error SetAssetPluginMap(const model::GenericMap& map) override;
  [[nodiscard]] Error SetAssetPluginStatusMap(const model::GenericMap& map) override;

 private:
  // The configuration path for the map operations ("asset_agent_plugin_cfg.json"
  // when none is set) and the status path beside it.
  [[nodiscard]] std::string MapConfigPath() const;
  [[nodiscard]] std::string StatusPath() const;
  // Logs why a file was refused (a planted link, not a regular file, too
  // large) and passes the error on.
  [[nodiscard]] Error NoteRefusal(Error err) const;

  model::ConfigDalDependencies& deps_;
  std::shared_ptr<logger::Log> log_;
};

struct ConfigDalFactoryImpl {
  [[nodiscard]] static std::unique_ptr<model::ConfigDal> GetConfigDal(model::ConfigDalDependencies& deps);
};

}  // namespace plugin::dal
