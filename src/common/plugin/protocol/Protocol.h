#pragma once

// The records of one request/response exchange and the server interface.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"

namespace plugin::protocol {

using HeaderKey = std::string;

// Header name -> all its values in order. Names are compared byte for byte;
// the request reader stores them in canonical form ("X-Request-Id").
class Headers {
 public:
  // The first value, or "" when the key is missing or has no values.
  [[nodiscard]] std::string GetKeyValue(const HeaderKey& key) const;
  // All values; empty when missing.
  [[nodiscard]] std::vector<std::string> GetKeyValues(const HeaderKey& key) const;
  void SetKeyValue(const HeaderKey& key, std::string value);
  void SetKeyValues(const HeaderKey& key, std::vector<std::string> values);
  void AddKeyValue(const HeaderKey& key, std::string value);

  [[nodiscard]] const std::map<HeaderKey, std::vector<std::string>>& All() const { return values_; }
  [[nodiscard]] bool Has(const HeaderKey& key) const { return values_.count(key) != 0; }

 private:
  std::map<HeaderKey, std::vector<std::string>> values_;
};

using Parameters = std::map<std::string, std::vector<std::string>>;
using ResponseStatus = int;

struct Request;
struct Response;

// The outcome of a handler: a response (may be absent) and an error (may be
// absent).
struct HandleResult {
  std::shared_ptr<Response> response;
  Error err;
};

using HandleRoute = std::function<HandleResult(Request&)>;

struct Route {
  std::string Path;  // a path template
  HandleRoute Handle;
};

struct Request {
  std::string Path;  // the request target, query included
  Headers headers;
  std::shared_ptr<Reader> Body;  // never null; empty when the request has none
  Parameters Params;
  const Route* route = nullptr;  // the matched route, null when none matched
  std::optional<std::map<std::string, std::string>> PathParams;
  std::string TransactionID;
};

struct Response {
  Headers headers;
  std::shared_ptr<Reader> Body;  // may be null: no body
  ResponseStatus Status = 200;
  std::string TransactionID;

  // Turns the response into an error answer: status, the error code header,
  // "text/plain", and a body of the error's full text followed by the old
  // body in base64 when there was one.
  void SetError(ResponseStatus status, const Error& err);
};

// One exchange: register the routes, receive the request, send the answer.
class Server {
 public:
  virtual ~Server() = default;
  [[nodiscard]] virtual Result<std::shared_ptr<Request>> ReceiveRequest() = 0;
  virtual void RegisterRoutes(std::vector<Route> routes) = 0;
  [[nodiscard]] virtual Error SendResponse(Response& response) = 0;
  virtual void SetReqRespStream(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) = 0;
};

// Standard base64 (RFC 4648 alphabet, padded, no line breaks).
[[nodiscard]] std::string Base64Encode(std::string_view data);
// Standard base64 (RFC 4648 alphabet): the final group must be completed
// with '=', CR and LF anywhere are skipped, anything else outside the
// alphabet fails with the offset of the offending byte.
[[nodiscard]] Result<std::string> Base64Decode(std::string_view text);

// Whether `text` is a non-empty HTTP token, the form of methods and field names.
[[nodiscard]] bool IsToken(std::string_view text);

// The canonical form of a header name: the first letter and each letter
// after a dash in upper case, the other letters in lower case
// ("x-request-id" -> "X-Request-Id"). A name that is not a token is
// returned unchanged, since there is no safe way to normalise it.
[[nodiscard]] std::string CanonicalHeaderKey(std::string_view name);

}  // namespace plugin::protocol
