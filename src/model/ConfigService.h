#pragma once

// Interfaces of the configuration and status store and what it needs.

#include <memory>
#include <string>

#include "common/exception/Error.h"
#include "common/json/JsonValue.h"
#include "common/json/SerializerJSON.h"
#include "model/AssetPluginConfig.h"

namespace plugin::clar {
class ServiceInit;
}

namespace plugin::model {

// A generic map from text to any JSON value (a JSON object).
using GenericMap = json::Value;

class ConfigDal {
 public:
  virtual ~ConfigDal() = default;
  [[nodiscard]] virtual Result<std::shared_ptr<AssetPluginConfig>> GetAssetPluginConf() = 0;
  [[nodiscard]] virtual Result<std::shared_ptr<GenericMap>> GetAssetPluginConfMap() = 0;
  // The map is always present (empty on error) so callers can add keys.
  [[nodiscard]] virtual Result<GenericMap> GetAssetPluginStatusMap() = 0;
  [[nodiscard]] virtual Error SetAssetPluginMap(const GenericMap& map) = 0;
  [[nodiscard]] virtual Error SetAssetPluginStatusMap(const GenericMap& map) = 0;
};

class ConfigService {
 public:
  virtual ~ConfigService() = default;
  [[nodiscard]] virtual Result<std::shared_ptr<GenericMap>> GetAssetPluginConfMap() = 0;
  // The process-wide configuration, loaded once; always usable (defaults
  // when the file cannot be read, with the error).
  [[nodiscard]] virtual Result<std::shared_ptr<const AssetPluginConfig>> GetAssetPluginConfig() = 0;
  [[nodiscard]] virtual Result<GenericMap> GetAssetPluginStatusMap() = 0;
  [[nodiscard]] virtual Error SetAssetPluginMap(const GenericMap& map) = 0;
  [[nodiscard]] virtual Error SetAssetPluginStatusMap(const GenericMap& map) = 0;
};

class ConfigDalDependencies {
 public:
  virtual ~ConfigDalDependencies() = default;
  [[nodiscard]] virtual std::shared_ptr<clar::ServiceInit> GetServiceInit() = 0;
  [[nodiscard]] virtual std::unique_ptr<json::SerializerJSON> GetSerializerJSON() = 0;
  [[nodiscard]] virtual std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() = 0;
};

class ConfigServiceDependencies {
 public:
  virtual ~ConfigServiceDependencies() = default;
  // A new configuration-file accessor bound to the dependencies.
  [[nodiscard]] virtual std::unique_ptr<ConfigDal> GetConfigDal() = 0;
};

}  // namespace plugin::model
