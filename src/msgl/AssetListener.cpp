/*
 * Runs the process's one exchange, from logger setup to the written reply. GetAssetListener loads
 * the configuration first, because the logger settings come from it, and passes both to a
 * listener. Process then creates the server, registers the routes, receives the request and lets
 * the matched handler return a response or an error, which decides the status sent. RegisterRoutes
 * and CheckRoutes walk the same route table, so a check of new paths sees the same templates in
 * the same order as a run.
 */
#include "msgl/AssetListener.h"

#include <algorithm>
#include <limits>

#include "common/clar/ServiceInit.h"
#include "common/clar/TransactionId.h"
#include "common/exception/Exception.h"
#include "common/exception/Fault.h"
#include "common/format/Formatter.h"
#include "common/plugin/protocol/Router.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::protocol {

// A request in its default text form for the "request ::" log line.
static void FormatValue(std::string& out, const protocol::Request& request, const FormatSpec& /*spec*/) {
  // A request for /asset with header A holding x and y and header B holding z becomes {Path:/asset
  // Headers:map[A:[x y] B:[z]]}. The body is left out: it is a stream, and reading it here would
  // leave nothing for the handler.
  out += "{Path:";
  out += request.Path;
  out += " Headers:map[";
  bool first = true;
  for (const auto& [name, values] : request.headers.All()) {
    if (!first) {
      out += ' ';
    }
    first = false;
    out += name;
    out += ":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
      out += i == 0 ? "" : " ";
      out += values[i];
    }
    out += ']';
  }
  out += "]}";
}

}  // namespace plugin::protocol

namespace plugin::msgl {

namespace {

constexpr std::string_view kServiceName = "ASSET-PLUGIN";

using HandlerMethod = protocol::HandleResult (model::Handler::*)(protocol::Request&);

// Pairs a path with its handler through member pointers, so the table can be constant; the path
// text is looked up in an AssetPluginPath when the entry is used.
struct RouteEntry {
  std::string model::AssetPluginPath::*path;
  HandlerMethod handle;
};

// The routes in registration order: the first template that matches wins.
constexpr RouteEntry kRouteTable[] = {
    {&model::AssetPluginPath::AssetCollection, &model::Handler::HandleAsset},
    {&model::AssetPluginPath::InstalledSoftware, &model::Handler::HandleSoftware},
    {&model::AssetPluginPath::Service, &model::Handler::HandleService},
    {&model::AssetPluginPath::Network, &model::Handler::HandleNetwork},
    {&model::AssetPluginPath::Share, &model::Handler::HandleShare},
    {&model::AssetPluginPath::User, &model::Handler::HandleUser},
    {&model::AssetPluginPath::UserDetails, &model::Handler::HandleUserDetails},
    {&model::AssetPluginPath::Drive, &model::Handler::HandleDrive},
    {&model::AssetPluginPath::Configuration, &model::Handler::HandleConfig},
};
// With nine entries this is 8. The configuration entry must stay last in the table, or CheckRoutes
// would guard another route.
constexpr std::size_t kConfigurationRoute = std::size(kRouteTable) - 1;

}  // namespace

std::string RequestIdOf(const protocol::Request& request) {
  std::string id = request.headers.GetKeyValue("X-Request-Id");
  return id.empty() ? request.TransactionID : id;
}

std::shared_ptr<protocol::Response> createResponseBody(std::optional<std::string> body, const std::string& brokerPath,
                                                       const std::string& persist, const std::string& requestId) {
  // Both branches have the type shared_ptr<Reader>, so this calls the stream overload and not
  // itself. An empty string still becomes a stream and gives 200; only nullopt gives 204.
  return createResponseBody(body ? std::make_shared<StringReader>(std::move(*body)) : std::shared_ptr<Reader>(),
                            brokerPath, persist, requestId);
}

std::shared_ptr<protocol::Response> createResponseBody(std::shared_ptr<Reader> body, const std::string& brokerPath,
                                                       const std::string& persist, const std::string& requestId) {
  auto response = std::make_shared<protocol::Response>();
  if (body) {
    response->Status = 200;
    response->Body = std::move(body);
  } else {
    response->Status = 204;
  }
  response->headers.SetKeyValue("Content-Type", "text/json");
  // An empty broker path or persist value leaves its header out instead of sending it blank.
  if (!brokerPath.empty()) {
    response->headers.SetKeyValue("Zentravox-Plugin-Broker-Path", brokerPath);
  }
  if (!persist.empty()) {
    response->headers.SetKeyValue("Zentravox-Plugin-Persist-Data", persist);
  }
  response->headers.SetKeyValue("X-Request-Id", requestId);
  response->TransactionID = requestId;
  return response;
}

// Sends through server_, so Process must have created the server first. The id goes out both as
// header and as transaction id, as in createResponseBody.
void processAssetImpl::sendErrorResponse(protocol::ResponseStatus status, const Error& err,
                                         const std::string& requestId) {
  protocol::Response response;
  response.headers.SetKeyValue("X-Request-Id", requestId);
  response.TransactionID = requestId;
  response.SetError(status, err);
  // There is no second channel to report a failed write on.
  (void)server_->SendResponse(response);
}

void processAssetImpl::RegisterRoutes() {
  std::vector<protocol::Route> routes;
  routes.reserve(std::size(kRouteTable));
  for (const RouteEntry& entry : kRouteTable) {
    // The lambda below holds its own copy of this shared pointer, which keeps the handler alive as
    // long as its route.
    std::shared_ptr<model::Handler> handler = deps_.GetHandler(config_);
    routes.push_back(protocol::Route{
        config_->PluginPath.*entry.path,
        [handler, method = entry.handle](protocol::Request& request) { return ((*handler).*method)(request); }});
  }
  server_->RegisterRoutes(std::move(routes));
}

Error CheckRoutes(const model::AssetPluginPath& paths) {
  // A scratch router takes the paths in table order, which gives the match below the precedence of
  // a real run.
  protocol::Router router;
  for (const RouteEntry& entry : kRouteTable) {
    const std::string& path = paths.*entry.path;
    // An empty path switches its route off; anything else must compile.
    if (Error err = router.Add(path); err && !path.empty()) {
      return Errorf("route %s: %v", path, err);
    }
  }
  const std::string& configuration = paths.*kRouteTable[kConfigurationRoute].path;
  // The configuration path is matched as if it had been requested. If the AssetCollection path had
  // the same text, for example, the match would give index 0 instead of 8 and the paths would be
  // refused.
  const std::optional<protocol::RouteMatch> match = router.Match(configuration);
  if (!match || match->index != kConfigurationRoute) {
    return Errorf("configuration route %s is not reachable: %s", configuration,
                  match ? "another route answers its path first" : "its path does not match its own template");
  }
  return nullptr;
}

Result<model::AssetContext> processAssetImpl::Process() {
  server_ = deps_.GetServer(deps_.GetReader(), deps_.GetWriter());
  // Routes must be registered before the request is received, because the request comes back with
  // its matched route already set.
  RegisterRoutes();

  auto [request, receiveErr] = server_->ReceiveRequest();
  model::AssetContext context;
  if (receiveErr || !request) {
    Error err = exception::New("ErrAssetMsgListener", receiveErr);
    // Without a request there is no id to echo, so the answer carries an empty one and the
    // returned context stays blank.
    sendErrorResponse(500, err, "");
    return {context, err};
  }
  // The context and the error answers prefer the X-Request-Id value, while the log lines here use
  // the request's own transaction id.
  context.TransactionID = RequestIdOf(*request);
  log_->Info(request->TransactionID, "request ::, %v , assetCollectionPluginPath , %v", *request, "/asset");

  if (request->route == nullptr) {
    Error err = MakeError("ErrInvalidPluginPath");
    sendErrorResponse(404, err, context.TransactionID);
    return {context, err};
  }

  protocol::HandleResult result;
  // A fault inside a handler becomes its error; the answer still goes out.
  if (Error fault = exception::CatchFault("handler", [&] { result = request->route->Handle(*request); })) {
    result = {nullptr, fault};
  }
  // A response takes precedence over an error for what is sent; an error returned beside it still
  // becomes the run's result.
  if (result.response) {
    // The body may be encoded as it goes out: a fault there ends the answer
    // where it stands and is the run's error.
    Error fault = exception::CatchFault("answer", [&] { (void)server_->SendResponse(*result.response); });
    return {context, result.err ? result.err : fault};
  }
  // HandleAsset reports unchanged data through this error text. It is answered with 204 instead of
  // 500, and the error is still returned to the caller.
  if (result.err && result.err.Text() == "noChangeInAssetData") {
    log_->Error(request->TransactionID, "204",
                "Asset invoked within configured cron schedule so no data will be reported %s", "noChangeInAssetData");
    sendErrorResponse(204, result.err, context.TransactionID);
    return {context, result.err};
  }
  if (result.err) {
    sendErrorResponse(500, result.err, context.TransactionID);
  }
  return {context, result.err};
}

std::unique_ptr<model::AssetListener> AssetListenerFactory::GetAssetListener(model::HandlerDependencies& deps,
                                                                             const std::string& logFilePath) {
  auto [config, configErr] = deps.GetConfigService()->GetAssetPluginConfig();
  (void)configErr;  // the configuration is usable either way (defaults)

  // Filled from the loaded configuration. A MaxLogFileSizeInMB of 3000000000, for example, reaches
  // the logger as 2147483647.
  logger::Config logConfig;
  logConfig.logLevel = config->LogLevel;
  logConfig.FileName = logFilePath;
  // The logger takes a 32-bit count; larger values are clamped, not wrapped.
  logConfig.MaxSize = std::clamp<std::int64_t>(config->MaxLogFileSizeInMB, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max());
  logConfig.MaxBackups = config->OldLogFileToKeep;
  logConfig.ServiceName = std::string(kServiceName);
  logConfig.destination = logger::Destinations::File();
  logConfig.ProtectedFiles = model::DataFiles(clar::GetServiceInit()->GetConfigPath());
  (void)logger::Update(logConfig);

  // Fetched after the update, so the settings above are applied before the first line is logged.
  std::shared_ptr<logger::Log> log = logger::Get();
  log->Info(clar::CurrentTransactionID(), "Starting %s", kServiceName);
  // The listener keeps deps as a reference, so deps must outlive it.
  return std::make_unique<processAssetImpl>(deps, config, log);
}

}  // namespace plugin::msgl
