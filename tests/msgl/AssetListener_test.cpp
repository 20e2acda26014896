/*
 * Runs the asset listener inside the test process, with one string as the request and another as
 * the answer. RunExchange wraps the input in a Deps, lets the listener process it once and returns
 * the written bytes together with the listener's own result. Deps supplies string streams and the
 * real HTTP server, but its handler is a RecordingHandler, which sends each route to one function
 * chosen by the test. A test thus sets the handler's outcome and checks what it becomes on the
 * wire and in the returned error. The last test calls createResponseBody directly, without a
 * listener.
 */
#include "msgl/AssetListener.h"

#include <functional>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "common/exception/Exception.h"
#include "common/plugin/protocol/http/ServerHTTP.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::msgl {
namespace {

using protocol::HandleResult;
using protocol::Request;

// A handler set whose every route calls one function with the route's name.
class RecordingHandler final : public model::Handler {
 public:
  using Fn = std::function<HandleResult(const std::string& route, Request&)>;
  explicit RecordingHandler(Fn fn) : fn_(std::move(fn)) {}
  // The name passed on is a fixed label for the method that was called, not the path of the
  // request. A test can therefore see which method a path was routed to, even when two routes
  // share the same path.
  HandleResult HandleAsset(Request& r) override { return fn_("asset", r); }
  HandleResult HandleConfig(Request& r) override { return fn_("config", r); }
  HandleResult HandleDrive(Request& r) override { return fn_("drive", r); }
  HandleResult HandleNetwork(Request& r) override { return fn_("network", r); }
  HandleResult HandleService(Request& r) override { return fn_("service", r); }
  HandleResult HandleShare(Request& r) override { return fn_("share", r); }
  HandleResult HandleSoftware(Request& r) override { return fn_("software", r); }
  HandleResult HandleUser(Request& r) override { return fn_("user", r); }
  HandleResult HandleUserDetails(Request& r) override { return fn_("userDetails", r); }

 private:
  Fn fn_;
};

// The listener asks this object for all it needs. It keeps the output writer for itself as well,
// so that the answer can be read once the listener is done.
class Deps final : public model::HandlerDependencies {
 public:
  Deps(std::string input, RecordingHandler::Fn fn)
      : input_(std::move(input)), output_(std::make_shared<StringWriter>()), fn_(std::move(fn)) {}
  std::shared_ptr<Reader> GetReader() override { return std::make_shared<StringReader>(input_); }
  // Hands out the same writer on each call; a new one would leave Output() looking at an empty
  // string.
  std::shared_ptr<Writer> GetWriter() override { return output_; }
  std::unique_ptr<protocol::Server> GetServer(std::shared_ptr<Reader> r, std::shared_ptr<Writer> w) override {
    // The server is the real one, so the tests cover parsing and formatting of HTTP too and can
    // compare exact bytes.
    return protocol::http::ServerHTTPFactory::GetServer(std::move(r), std::move(w));
  }
  std::shared_ptr<model::Handler> GetHandler(std::shared_ptr<const model::AssetPluginConfig> /*config*/) override {
    return std::make_shared<RecordingHandler>(fn_);
  }
  // The services would serve real handlers. Here RecordingHandler takes their place, so these
  // three return null and a listener that asked for one would have nothing to call.
  std::unique_ptr<model::ConfigService> GetConfigService() override { return nullptr; }
  std::unique_ptr<model::AssetService> GetAssetService() override { return nullptr; }
  std::unique_ptr<model::Service> GetService(
      const std::shared_ptr<const model::AssetPluginConfig>& /*config*/) override {
    return nullptr;
  }
  // The reference is valid only while the writer lives, which is why RunExchange copies the text
  // before its Deps goes away.
  [[nodiscard]] const std::string& Output() const { return output_->Data(); }

 private:
  std::string input_;
  std::shared_ptr<StringWriter> output_;
  RecordingHandler::Fn fn_;
};

// Sets the two routes the tests rely on and then lets the caller change the configuration, before
// it is handed out as const. The edit runs last, so it can also override these two paths.
std::shared_ptr<const model::AssetPluginConfig> Config(
    const std::function<void(model::AssetPluginConfig&)>& edit = {}) {
  auto config = std::make_shared<model::AssetPluginConfig>();
  config->PluginPath.AssetCollection = "/asset";
  config->PluginPath.Configuration = "/asset/configuration";
  // The default argument is an empty std::function, and calling one throws std::bad_function_call.
  if (edit) {
    edit(*config);
  }
  return config;
}

// Both views of one exchange: what the client would receive, and what the listener reports to its
// caller with the transaction id and the error.
struct Exchange {
  std::string output;
  Result<model::AssetContext> result;
};

Exchange RunExchange(const std::string& input, RecordingHandler::Fn fn,
                     std::shared_ptr<const model::AssetPluginConfig> config = Config()) {
  Deps deps(input, std::move(fn));
  processAssetImpl listener(deps, std::move(config), logger::Get());
  auto result = listener.Process();
  // Read the output only after Process has returned, when the answer is complete. It is copied
  // into the result, so nothing in it refers to the local Deps.
  return {deps.Output(), result};
}

// Extra headers must each end with their own \r\n, because the line break added after them is the
// blank line that ends the head. With none given the text ends in "Host: h\r\n\r\n".
std::string Get(const std::string& path, const std::string& extraHeaders = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: h\r\n" + extraHeaders + "\r\n";
}

// For requests that must be turned away before any handler is called. If one were reached, its
// text would take the place of the expected error and the test would fail.
HandleResult Fail(const std::string&, Request&) {
  return {nullptr, MakeError("should not run")};
}

TEST(AssetListener, EmptyInputIsAListenerError) {
  auto [out, result] = RunExchange("", Fail);
  EXPECT_EQ(result.value.TransactionID, "");
  EXPECT_EQ(exception::CodeOf(result.err), "ErrAssetMsgListener");
  // Only the beginning is compared, because after the code and the line break the body goes on
  // with the cause of the error. For the same reason the error is checked above by its code and
  // not by its full text.
  EXPECT_EQ(out.rfind("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                      "X-Request-Id: \r\nZentravox-Plugin-Error-Code: ErrAssetMsgListener\r\n\r\nErrAssetMsgListener\n",
                      0),
            0U)
      << out;
}

TEST(AssetListener, UnknownPathIs404EchoingTheRequestId) {
  // The configured path is /asset, so the slash at the end is enough to make this an unknown path:
  // paths are compared as a whole, not by prefix.
  auto [out, result] = RunExchange(Get("/asset/", "X-Request-Id: abc\r\n"), Fail);
  EXPECT_EQ(result.err.Text(), "ErrInvalidPluginPath");
  EXPECT_EQ(result.value.TransactionID, "abc");
  EXPECT_EQ(out,
            "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: abc\r\n"
            "Zentravox-Plugin-Error-Code: ErrInvalidPluginPath\r\n\r\nErrInvalidPluginPath");
}

TEST(AssetListener, HandlerOutcomesBecomeTheirAnswers) {
  struct Case {
    std::string name;
    RecordingHandler::Fn fn;
    std::string want;  // the whole output
    std::string wantErr;
  };
  // The header is sent twice with different values. The answers and the transaction id must both
  // use the first.
  const std::string id = "X-Request-Id: first\r\nX-Request-Id: second\r\n";
  // The text of the handler's error decides the status: noChangeInAssetData gives a 204 and the
  // other error a 500, both with the code as header and body. A result with neither answer nor
  // error, the last case, writes nothing at all and is not an error.
  const Case cases[] = {
      {"answer",
       [](const std::string& route, Request& r) {
         return HandleResult{createResponseBody("{\"route\":\"" + route + "\"}", "/asset", "true", RequestIdOf(r)),
                             nullptr};
       },
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/json\r\nX-Request-Id: first\r\n"
       "Zentravox-Plugin-Broker-Path: /asset\r\nZentravox-Plugin-Persist-Data: true\r\n\r\n{\"route\":\"asset\"}",
       ""},
      {"no change",
       [](const std::string&, Request&) {
         return HandleResult{nullptr, MakeError("noChangeInAssetData")};
       },
       "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: first\r\n"
       "Zentravox-Plugin-Error-Code: noChangeInAssetData\r\n\r\nnoChangeInAssetData",
       "noChangeInAssetData"},
      {"failure",
       [](const std::string&, Request&) {
         return HandleResult{nullptr, MakeError("ErrSomething")};
       },
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\nX-Request-Id: first\r\n"
       "Zentravox-Plugin-Error-Code: ErrSomething\r\n\r\nErrSomething",
       "ErrSomething"},
      {"nothing", [](const std::string&, Request&) { return HandleResult{}; }, "", ""},
  };
  for (const auto& c : cases) {
    // The query is there to show that it takes no part in choosing the route, as /asset?from=test
    // must still reach the handler of /asset.
    auto [out, result] = RunExchange(Get("/asset?from=test", id), c.fn);
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_EQ(result.err.Text(), c.wantErr) << c.name;
    EXPECT_EQ(result.value.TransactionID, "first") << c.name;
  }
}

TEST(AssetListener, HandlerFaultStillAnswers) {
  auto [out, result] = RunExchange(Get("/asset"), [](const std::string&, Request&) -> HandleResult {
    // An exception from a handler must not leave Process. It becomes a 500 whose body holds the
    // exception's text, and the caller gets an error as well.
    throw std::out_of_range("index 3 out of range");
  });
  EXPECT_EQ(out.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0U) << out;
  EXPECT_NE(out.find("index 3 out of range"), std::string::npos) << out;
  EXPECT_TRUE(result.err);
}

// A body that faults half way through being written out.
class FaultingBody final : public Reader, public WriterTo {
 public:
  // Reports the end of the data at once. The partial text expected by the test can therefore only
  // come from WriteTo, which shows that the sender prefers it to Read.
  [[nodiscard]] Result<std::size_t> Read(char* /*buffer*/, std::size_t /*size*/) override { return {0, nullptr}; }
  [[nodiscard]] Error WriteTo(Writer& writer) override {
    (void)writer.Write("{\"partial\":");
    // Thrown after the first bytes have been written, so the fault comes when part of the body is
    // already in the output.
    throw std::bad_alloc();
  }
};

TEST(AssetListener, BodyFaultWhileSendingEndsTheAnswerAndIsTheRunsError) {
  auto [out, result] = RunExchange(Get("/asset"), [](const std::string&, Request& r) {
    return HandleResult{createResponseBody(std::make_shared<FaultingBody>(), "/asset", "true", RequestIdOf(r)),
                        nullptr};
  });
  // The status line has already gone out when the body faults, so it can no longer be turned into
  // a 500. The answer just stops after the 11 characters of {"partial":, with no second answer
  // behind it, and the fault is visible only in the returned error.
  EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << out;
  EXPECT_EQ(out.substr(out.size() - 11), "{\"partial\":") << out;
  EXPECT_NE(result.err.Text().find("bad_alloc"), std::string::npos) << result.err.Text();
}

TEST(AssetListener, FirstRegisteredRouteWinsAndEmptyPathsNeverMatch) {
  auto config = Config([](model::AssetPluginConfig& c) {
    c.PluginPath.Network = "/same";
    // Both routes claim one path, and the order of registration decides between them, not the
    // order of the assignments here.
    c.PluginPath.Service = "/same";  // registered before network
  });
  std::string seen;
  // Captures seen by reference, so the name is there to read as soon as RunExchange returns. The
  // answer has no body, which is what makes the status below a 204.
  auto record = [&seen](const std::string& route, Request& r) {
    seen = route;
    return HandleResult{createResponseBody(std::nullopt, "", "", RequestIdOf(r)), nullptr};
  };
  auto same = RunExchange(Get("/same"), record, config);
  EXPECT_EQ(seen, "service");
  EXPECT_EQ(same.output.rfind("HTTP/1.1 204 No Content\r\n", 0), 0U) << same.output;

  // Cleared so that a handler that is not called shows up as an empty name and not as the one left
  // from the request before.
  seen.clear();
  auto configRoute = RunExchange(Get("/asset/configuration"), record, config);
  EXPECT_EQ(seen, "config");
}

TEST(CreateResponseBody, HeadersFollowWhatIsGiven) {
  auto with = createResponseBody("{}", "/b", "false", "id-1");
  EXPECT_EQ(with->Status, 200);
  EXPECT_EQ(with->headers.GetKeyValue("Zentravox-Plugin-Broker-Path"), "/b");
  EXPECT_EQ(with->headers.GetKeyValue("Zentravox-Plugin-Persist-Data"), "false");
  EXPECT_EQ(with->TransactionID, "id-1");
  // With no body the status becomes 204 and the two plugin headers are left out because their
  // values are empty. The request id header is written all the same, even for an empty id.
  auto without = createResponseBody(std::nullopt, "", "", "");
  EXPECT_EQ(without->Status, 204);
  EXPECT_EQ(without->Body, nullptr);
  EXPECT_EQ(without->headers.GetKeyValue("Content-Type"), "text/json");
  EXPECT_FALSE(without->headers.Has("Zentravox-Plugin-Broker-Path"));
  EXPECT_FALSE(without->headers.Has("Zentravox-Plugin-Persist-Data"));
  EXPECT_TRUE(without->headers.Has("X-Request-Id"));
}

}  // namespace
}  // namespace plugin::msgl
