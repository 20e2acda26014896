// The request reader: request line, header fields, routing and the body
// (length-delimited or chunked), then an answer written back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "common/plugin/protocol/http/ServerHTTP.h"

using namespace plugin;

// Runs one request through the server in memory: the input is the connection's incoming side, and
// a StringWriter takes the answer. A response is sent whether or not the request could be read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = std::make_shared<StringReader>(std::string(fuzz::AsText(data, size)));
  auto output = std::make_shared<StringWriter>();
  protocol::http::serverHTTP server(input, output);
  // The handlers are null because this target calls none of them; the templates are there for
  // routing.
  server.RegisterRoutes({{"/asset", nullptr},
                         {"/asset/service/{name}", nullptr},
                         {"/asset/user/{id:[0-9]+}/details", nullptr},
                         {"", nullptr}});
  auto [request, err] = server.ReceiveRequest();
  protocol::Response response;
  if (err) {
    response.SetError(400, err);
  } else if (request->Body) {
    auto [body, bodyErr] = ReadAll(*request->Body);
    if (bodyErr) {
      // A body can still fail after ReceiveRequest has succeeded, so this error is answered with
      // 400 as well.
      response.SetError(400, bodyErr);
    } else {
      response.Body = std::make_shared<StringReader>(std::move(body));
    }
  }
  (void)server.SendResponse(response);
  return 0;
}
