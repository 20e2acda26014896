/*
 * Serves the typed plugin configuration from one process-wide copy, filled by the first call and
 * guarded by a mutex, while the raw map and status calls go straight to an accessor requested anew
 * each time. A failed load still leaves a usable configuration made of defaults, and its error
 * reaches only the caller that did the load.
 */
#include "services/ConfigServiceImpl.h"

#include <mutex>

#include "common/exception/Exception.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::services {

namespace {

// The configuration loaded by this process, shared by every service; never
// destroyed, like all process-wide state.
struct LoadedConfig {
  std::mutex mu;
  std::shared_ptr<const model::AssetPluginConfig> config;
};

// The first call creates the object, and the language makes that creation thread-safe. As it is
// never deleted, its mutex can still be locked while other statics are being destroyed.
LoadedConfig& Loaded() {
  static auto& loaded = *new LoadedConfig;
  return loaded;
}

}  // namespace

void ApplyConfigDefaults(model::AssetPluginConfig& config) {
  if (config.PluginPath.AssetCollection.empty()) {
    config.PluginPath.AssetCollection = "/asset";
  }
  if (config.PluginPath.Configuration.empty()) {
    config.PluginPath.Configuration = "/asset/configuration";
  }
  // The reference writes back into the configuration, so an absent entry and an empty one both end
  // as "/asset".
  auto& collection = config.URLSuffix["assetCollection"];
  if (collection.empty()) {
    collection = "/asset";
  }
}

void ForgetLoadedConfig() {
  const std::lock_guard lock(Loaded().mu);
  Loaded().config.reset();
}

Result<std::shared_ptr<model::GenericMap>> configServiceImpl::GetAssetPluginConfMap() {
  return deps_.GetConfigDal()->GetAssetPluginConfMap();
}

Result<std::shared_ptr<const model::AssetPluginConfig>> configServiceImpl::GetAssetPluginConfig() {
  LoadedConfig& loaded = Loaded();
  // Held across the file read, so callers that arrive during the first load wait for its result
  // instead of reading the file again.
  const std::lock_guard lock(loaded.mu);
  if (loaded.config) {
    return {loaded.config, nullptr};
  }
  auto [config, readErr] = deps_.GetConfigDal()->GetAssetPluginConf();
  Error err;
  // A null configuration without an error counts as a failed load too.
  if (readErr || !config) {
    err = exception::New("ErrAssetPluginConfig", readErr);
    config = std::make_shared<model::AssetPluginConfig>();
  }
  // The defaults go in before the object is stored, because from then on it is shared and handed
  // out as const.
  ApplyConfigDefaults(*config);
  loaded.config = config;
  return {loaded.config, err};
}

Result<model::GenericMap> configServiceImpl::GetAssetPluginStatusMap() {
  return deps_.GetConfigDal()->GetAssetPluginStatusMap();
}

Error configServiceImpl::SetAssetPluginMap(const model::GenericMap& map) {
  return deps_.GetConfigDal()->SetAssetPluginMap(map);
}

Error configServiceImpl::SetAssetPluginStatusMap(const model::GenericMap& map) {
  return deps_.GetConfigDal()->SetAssetPluginStatusMap(map);
}

std::unique_ptr<model::ConfigService> ConfigServiceFactoryImpl::GetConfigService(
    model::ConfigServiceDependencies& deps) {
  return std::make_unique<configServiceImpl>(deps, logger::Get());
}

}  // namespace plugin::services
