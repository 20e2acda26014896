#pragma once

// The server that speaks HTTP/1.1 over a pair of streams: one request in,
// one response out.

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "common/plugin/protocol/Protocol.h"
#include "common/plugin/protocol/Router.h"

namespace plugin::protocol::http {

class BufferedReader;

class serverHTTP final : public Server {
 public:
  serverHTTP(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer);

  // Reads the request line and header fields and nothing more: the body is
  // left on the stream for Request::Body to read when a handler asks.
  [[nodiscard]] Result<std::shared_ptr<Request>> ReceiveRequest() override;
  void RegisterRoutes(std::vector<Route> routes) override;
  // Writes the whole response in one Write; nothing is written when the
  // body cannot be read.
  [[nodiscard]] Error SendResponse(Response& response) override;
  void SetReqRespStream(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) override;

 private:
  std::shared_ptr<BufferedReader> input_;
  std::shared_ptr<Writer> output_;
  std::deque<Route> routes_;  // a deque keeps the addresses Request::route points at
  std::optional<Router> router_;
};

struct ServerHTTPFactory {
  [[nodiscard]] static std::unique_ptr<Server> GetServer(std::shared_ptr<Reader> reader,
                                                         std::shared_ptr<Writer> writer);
};

}  // namespace plugin::protocol::http
