#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/runtime/logger/Log.h"
#include "model/Handler.h"

namespace plugin::msgl {

// The request listener: loads the configuration, registers the routes,
// receives the one request, runs its handler and writes the answer.
class processAssetImpl final : public model::AssetListener {
 public:
  processAssetImpl(model::HandlerDependencies& deps, std::shared_ptr<const model::AssetPluginConfig> config,
                   std::shared_ptr<logger::Log> log)
      : deps_(deps), config_(std::move(config)), log_(std::move(log)) {}

  [[nodiscard]] Result<model::AssetContext> Process() override;

 private:
  void sendErrorResponse(protocol::ResponseStatus status, const Error& err, const std::string& requestId);
  void RegisterRoutes();

  std::unique_ptr<protocol::Server> server_;
  model::HandlerDependencies& deps_;
  std::shared_ptr<const model::AssetPluginConfig> config_;
  std::shared_ptr<logger::Log> log_;
};

struct AssetListenerFactory {
  // Loads the configuration, reconfigures the process logger from it (the
  // log file path is the one chosen at start-up) and returns a listener.
  [[nodiscard]] static std::unique_ptr<model::AssetListener> GetAssetListener(model::HandlerDependencies& deps,
                                                                              const std::string& logFilePath);
};

// Builds a successful answer: 200 with the body, 204 without one.
[[nodiscard]] std::shared_ptr<protocol::Response> createResponseBody(std::optional<std::string> body,
                                                                     const std::string& brokerPath,
                                                                     const std::string& persist,
                                                                     const std::string& requestId);
// The same with the body as a stream (null for none).
[[nodiscard]] std::shared_ptr<protocol::Response> createResponseBody(std::shared_ptr<Reader> body,
                                                                     const std::string& brokerPath,
                                                                     const std::string& persist,
                                                                     const std::string& requestId);

// Why a run with these paths could not take a configuration update: a
// route template that does not compile, or a configuration path that,
// sent as a request, another route would answer first (a configuration
// template with a regular expression must match its own text); none when
// the configuration route stays reachable.
[[nodiscard]] Error CheckRoutes(const model::AssetPluginPath& paths);

// The request id of a request: its first "X-Request-Id" value, else its
// transaction id.
[[nodiscard]] std::string RequestIdOf(const protocol::Request& request);

}  // namespace plugin::msgl
