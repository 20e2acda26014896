#pragma once

// Interfaces of the request handling layer and what it needs.

#include <memory>

#include "common/exception/Error.h"
#include "common/plugin/protocol/Protocol.h"
#include "common/pluginUtils/Stream.h"
#include "model/AssetContext.h"
#include "model/AssetDal.h"
#include "model/AssetPluginConfig.h"
#include "model/CategoryService.h"
#include "model/ConfigService.h"

namespace plugin::model {

using protocol::HandleResult;
using protocol::Request;

// The handler set: one operation per route.
class Handler {
 public:
  virtual ~Handler() = default;
  [[nodiscard]] virtual HandleResult HandleAsset(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleConfig(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleDrive(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleNetwork(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleService(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleShare(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleSoftware(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleUser(Request& request) = 0;
  [[nodiscard]] virtual HandleResult HandleUserDetails(Request& request) = 0;
};

// The request listener: runs the one exchange of the process.
class AssetListener {
 public:
  virtual ~AssetListener() = default;
  [[nodiscard]] virtual Result<AssetContext> Process() = 0;
};

class HandlerDependencies {
 public:
  virtual ~HandlerDependencies() = default;
  [[nodiscard]] virtual std::shared_ptr<Reader> GetReader() = 0;
  [[nodiscard]] virtual std::shared_ptr<Writer> GetWriter() = 0;
  [[nodiscard]] virtual std::unique_ptr<protocol::Server> GetServer(std::shared_ptr<Reader> reader,
                                                                    std::shared_ptr<Writer> writer) = 0;
  [[nodiscard]] virtual std::shared_ptr<Handler> GetHandler(std::shared_ptr<const AssetPluginConfig> config) = 0;
  [[nodiscard]] virtual std::unique_ptr<ConfigService> GetConfigService() = 0;
  // A new full-collection service.
  [[nodiscard]] virtual std::unique_ptr<AssetService> GetAssetService() = 0;
  // The category service of a handler set bound to `config`.
  [[nodiscard]] virtual std::unique_ptr<Service> GetService(const std::shared_ptr<const AssetPluginConfig>& config) = 0;
};

}  // namespace plugin::model
