#include "common/plugin/protocol/http/ServerHTTP.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/format/Formatter.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"

namespace plugin::protocol::http {

namespace {

constexpr std::size_t kBufferSize = 4096;
// Bounds what a request can make us hold before its body: request line,
// header fields and the blank line after them.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// A body up to this size goes out in one write with the head; a larger one
// is written after it rather than copied next to it.
constexpr std::size_t kSmallBody = std::size_t{64} << 10;
// Bounds the body a handler may be made to hold: handlers read it whole.
constexpr std::uint64_t kMaxBodyBytes = 16 << 20;
constexpr std::size_t kMaxChunkSizeLine = 4096;
constexpr std::size_t kMaxChunkSizeDigits = 16;

constexpr std::string_view kHeaderTooLarge = "request header section larger than 1 MiB";
constexpr std::string_view kBodyTooLarge = "request body larger than 16 MiB";
constexpr std::string_view kTrailerTooLarge = "malformed chunked encoding: trailer section larger than 1 MiB";
constexpr std::string_view kUnexpectedEOF = "unexpected EOF";

bool IsOws(char c) {
  return c == ' ' || c == '\t';
}

// Optional white space around header values.
std::string_view TrimOws(std::string_view text) {
  return text::Trim(text, " \t");
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// One buffer over the request stream, shared by the header reader and the
// body reader so that bytes buffered past the headers are not lost. The
// source is only read when the buffer is empty and more bytes are needed,
// so nothing beyond the current line (or body part) is waited for.
class BufferedReader {
 public:
  struct Line {
    std::string text;      // without its line end
    std::size_t size = 0;  // bytes consumed, line end included
  };

  explicit BufferedReader(std::shared_ptr<Reader> source) : source_(std::move(source)) {}

  [[nodiscard]] Result<std::size_t> Read(char* out, std::size_t size) {
    if (size == 0) {
      return {0, nullptr};
    }
    if (pos_ == end_) {
      if (Error err = Fill()) {
        return {0, err};
      }
    }
    const std::size_t n = std::min(size, end_ - pos_);
    std::memcpy(out, buffer_.data() + pos_, n);
    pos_ += n;
    return {n, nullptr};
  }

  // The next line, ended by "\n" or "\r\n"; absent at the end of the stream
  // when no byte of a line was read. A line of more than `limit` bytes
  // fails with `tooLong` before more of it is buffered.
  [[nodiscard]] Result<std::optional<Line>> ReadLine(std::size_t limit, std::string_view tooLong) {
    Line line;
    for (;;) {
      if (pos_ == end_) {
        if (Error err = Fill()) {
          return {std::nullopt, err};
        }
        if (end_ == 0) {
          if (line.text.empty()) {
            return {std::nullopt, nullptr};
          }
          return {std::nullopt, MakeError(std::string(kUnexpectedEOF))};
        }
      }
      const std::string_view available(buffer_.data() + pos_, end_ - pos_);
      const std::size_t newline = available.find('\n');
      const std::size_t take = newline == std::string_view::npos ? available.size() : newline + 1;
      if (take > limit || line.text.size() > limit - take) {
        return {std::nullopt, MakeError(std::string(tooLong))};
      }
      line.text.append(available.substr(0, take));
      pos_ += take;
      if (newline != std::string_view::npos) {
        break;
      }
    }
    line.size = line.text.size();
    line.text.pop_back();
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
    }
    return {std::move(line), nullptr};
  }

 private:
  // One read of the source into the empty buffer; leaves it empty at the
  // end of the stream. An error that comes with bytes is kept for the next
  // fill so that the bytes are used first.
  [[nodiscard]] Error Fill() {
    pos_ = 0;
    end_ = 0;
    if (pending_) {
      return std::exchange(pending_, Error());
    }
    if (!source_) {
      return MakeError("no request stream");
    }
    auto [n, err] = source_->Read(buffer_.data(), buffer_.size());
    if (n > buffer_.size()) {
      return Errorf("read: %d bytes reported for a buffer of %d", n, buffer_.size());
    }
    end_ = n;
    if (err && n > 0) {
      pending_ = err;
      return nullptr;
    }
    return err;
  }

  std::shared_ptr<Reader> source_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  Error pending_;
};

namespace {

// A body framed by Content-Length.
class LengthBodyReader final : public Reader {
 public:
  LengthBodyReader(std::shared_ptr<BufferedReader> in, std::uint64_t length) : in_(std::move(in)), remaining_(length) {}

  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (err_) {
      return {0, err_};
    }
    if (remaining_ == 0 || size == 0) {
      return {0, nullptr};
    }
    auto [n, err] = in_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_)));
    if (err) {
      err_ = err;
      return {0, err_};
    }
    if (n == 0) {
      err_ = Errorf("%s: request body ends %d bytes short of its Content-Length", kUnexpectedEOF, remaining_);
      return {0, err_};
    }
    remaining_ -= n;
    return {n, nullptr};
  }

 private:
  std::shared_ptr<BufferedReader> in_;
  std::uint64_t remaining_;
  Error err_;
};

Result<std::uint64_t> ParseChunkSize(std::string_view line) {
  std::string_view digits = TrimOws(line.substr(0, line.find(';')));
  if (digits.empty() || digits.size() > kMaxChunkSizeDigits) {
    return {0, Errorf("malformed chunked encoding: bad chunk size line %q", line)};
  }
  std::uint64_t size = 0;
  for (const char c : digits) {
    int value = 0;
    if (text::IsAsciiDigit(c)) {
      value = c - '0';
    } else if (ToLower(c) >= 'a' && ToLower(c) <= 'f') {
      value = ToLower(c) - 'a' + 10;
    } else {
      return {0, Errorf("malformed chunked encoding: bad chunk size line %q", line)};
    }
    size = size * 16 + static_cast<std::uint64_t>(value);
  }
  return {size, nullptr};
}

// A body in the chunked transfer coding; extensions and trailer fields are
// read and dropped. Nothing after the trailer section is read.
class ChunkedBodyReader final : public Reader {
 public:
  explicit ChunkedBodyReader(std::shared_ptr<BufferedReader> in) : in_(std::move(in)) {}

  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (err_) {
      return {0, err_};
    }
    if (size == 0) {
      return {0, nullptr};
    }
    while (remaining_ == 0) {
      if (done_) {
        return {0, nullptr};
      }
      if (Error err = NextChunk()) {
        err_ = err;
        return {0, err_};
      }
    }
    auto [n, err] = in_->Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_)));
    if (err) {
      err_ = err;
      return {0, err_};
    }
    if (n == 0) {
      err_ = Errorf("%s: request body ends inside a chunk", kUnexpectedEOF);
      return {0, err_};
    }
    remaining_ -= n;
    return {n, nullptr};
  }

 private:
  [[nodiscard]] Error NextChunk() {
    if (started_) {
      auto [end, err] = in_->ReadLine(2, "malformed chunked encoding: chunk data longer than its size");
      if (err) {
        return err;
      }
      if (!end) {
        return Errorf("%s: request body ends after chunk data", kUnexpectedEOF);
      }
      if (!end->text.empty()) {
        return MakeError("malformed chunked encoding: chunk data longer than its size");
      }
    }
    started_ = true;
    auto [line, err] = in_->ReadLine(kMaxChunkSizeLine, "malformed chunked encoding: chunk size line too long");
    if (err) {
      return err;
    }
    if (!line) {
      return Errorf("%s: request body ends before a chunk size", kUnexpectedEOF);
    }
    auto [size, sizeErr] = ParseChunkSize(line->text);
    if (sizeErr) {
      return sizeErr;
    }
    // Refused before the chunk is read, as a declared length is.
    if (size > kMaxBodyBytes - total_) {
      return MakeError(std::string(kBodyTooLarge));
    }
    total_ += size;
    if (size == 0) {
      done_ = true;
      return SkipTrailer();
    }
    remaining_ = size;
    return nullptr;
  }

  [[nodiscard]] Error SkipTrailer() {
    std::size_t budget = kMaxHeaderBytes;
    for (;;) {
      auto [line, err] = in_->ReadLine(budget, kTrailerTooLarge);
      if (err) {
        return err;
      }
      if (!line) {
        return Errorf("%s: request body ends inside the trailer section", kUnexpectedEOF);
      }
      if (line->text.empty()) {
        return nullptr;
      }
      budget -= line->size;
    }
  }

  std::shared_ptr<BufferedReader> in_;
  std::uint64_t remaining_ = 0;
  std::uint64_t total_ = 0;  // chunk data announced so far
  bool started_ = false;
  bool done_ = false;
  Error err_;
};

bool IsHttpVersion(std::string_view version) {
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && text::IsAsciiDigit(version[5]) &&
         version[6] == '.' && text::IsAsciiDigit(version[7]);
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool IsScheme(std::string_view text) {
  if (text.empty() || !IsAlpha(text.front())) {
    return false;
  }
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsAlpha(c) || text::IsAsciiDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// An absolute path ("/a/b?q") or an absolute URL ("http://host/a/b?q").
bool IsRequestTarget(std::string_view target) {
  if (target.empty()) {
    return false;
  }
  const bool hasControl = std::any_of(target.begin(), target.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
  if (hasControl) {
    return false;
  }
  if (target.front() == '/') {
    return true;
  }
  // The host may be empty ("http:///asset"): only the path is routed.
  const std::size_t schemeEnd = target.find("://");
  return schemeEnd != std::string_view::npos && IsScheme(target.substr(0, schemeEnd));
}

// request-line = method SP request-target SP HTTP-version; returns the target.
Result<std::string> ParseRequestLine(std::string_view line) {
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return {{}, Errorf("malformed HTTP request %q", line)};
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!IsToken(method)) {
    return {{}, Errorf("invalid method %q", method)};
  }
  if (!IsHttpVersion(version)) {
    return {{}, Errorf("malformed HTTP version %q", version)};
  }
  if (!IsRequestTarget(target)) {
    return {{}, Errorf("invalid request target %q", target)};
  }
  return {std::string(target), nullptr};
}

struct RequestHead {
  std::string target;
  Headers headers;
};

// The request line and the header fields, up to and including the blank
// line that ends them.
Result<RequestHead> ReadHead(BufferedReader& in) {
  std::size_t budget = kMaxHeaderBytes;
  auto [requestLine, err] = in.ReadLine(budget, kHeaderTooLarge);
  if (err) {
    return {{}, err};
  }
  if (!requestLine) {
    return {{}, MakeError("EOF")};
  }
  budget -= requestLine->size;
  RequestHead head;
  auto [target, targetErr] = ParseRequestLine(requestLine->text);
  if (targetErr) {
    return {{}, targetErr};
  }
  head.target = std::move(target);

  std::vector<std::pair<std::string, std::string>> fields;
  for (;;) {
    auto [line, lineErr] = in.ReadLine(budget, kHeaderTooLarge);
    if (lineErr) {
      return {{}, lineErr};
    }
    if (!line) {
      return {{}, Errorf("%s in the request header section", kUnexpectedEOF)};
    }
    budget -= line->size;
    const std::string_view text = line->text;
    if (text.empty()) {
      break;
    }
    if (IsOws(text.front())) {
      // An obsolete line folding continues the previous field's value.
      if (fields.empty()) {
        return {{}, Errorf("malformed header line %q: continuation before the first field", text)};
      }
      const std::string_view more = TrimOws(text);
      if (!more.empty()) {
        std::string& value = fields.back().second;
        value += value.empty() ? "" : " ";
        value += more;
      }
      continue;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      return {{}, Errorf("malformed header line %q", text)};
    }
    const std::string_view name = text.substr(0, colon);
    if (!IsToken(name)) {
      return {{}, Errorf("malformed header line %q: invalid field name", text)};
    }
    fields.emplace_back(std::string(name), std::string(TrimOws(text.substr(colon + 1))));
  }
  for (auto& [name, value] : fields) {
    head.headers.AddKeyValue(CanonicalHeaderKey(name), std::move(value));
  }
  if (head.headers.GetKeyValues("Host").size() > 1) {
    return {{}, MakeError("too many Host headers")};
  }
  return {std::move(head), nullptr};
}

// Content-Length: one or more identical values of decimal digits.
Result<std::optional<std::uint64_t>> ParseContentLength(const Headers& headers) {
  const std::vector<std::string> values = headers.GetKeyValues("Content-Length");
  if (values.empty()) {
    return {std::nullopt, nullptr};
  }
  const std::string_view first = TrimOws(values.front());
  for (const std::string& value : values) {
    if (TrimOws(value) != first) {
      return {std::nullopt, Errorf("invalid Content-Length: differing values %q and %q", first, TrimOws(value))};
    }
  }
  // A length must fit a signed 64-bit count.
  text::Lexer digits(first);
  const auto length = digits.ConsumeDecimal<std::int64_t>();
  if (!length || !digits.IsEof()) {
    return {std::nullopt, Errorf("invalid Content-Length %q", first)};
  }
  return {static_cast<std::uint64_t>(*length), nullptr};
}

Result<std::shared_ptr<Reader>> MakeBodyReader(const Headers& headers, const std::shared_ptr<BufferedReader>& in) {
  auto [length, lengthErr] = ParseContentLength(headers);
  if (lengthErr) {
    return {nullptr, lengthErr};
  }
  const std::vector<std::string> codings = headers.GetKeyValues("Transfer-Encoding");
  if (!codings.empty()) {
    if (codings.size() != 1 || !text::EqualsIgnoreCase(TrimOws(codings.front()), "chunked")) {
      return {nullptr, Errorf("unsupported transfer coding %q", codings)};
    }
    // Chunked framing wins over any Content-Length.
    return {std::make_shared<ChunkedBodyReader>(in), nullptr};
  }
  if (length && *length > kMaxBodyBytes) {
    return {nullptr, MakeError(std::string(kBodyTooLarge))};
  }
  if (length && *length > 0) {
    return {std::make_shared<LengthBodyReader>(in, *length), nullptr};
  }
  return {std::make_shared<StringReader>(std::string()), nullptr};
}

std::string_view StatusText(ResponseStatus status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return {};
  }
}

// The response is framed by closing the stream, so framing fields from a
// handler would only mislead the agent.
bool IsFramingHeader(std::string_view name) {
  return text::EqualsIgnoreCase(name, "Content-Length") || text::EqualsIgnoreCase(name, "Transfer-Encoding") ||
         text::EqualsIgnoreCase(name, "Trailer");
}

// A value on one line: line breaks would let a value start a new field,
// so they become blanks; other control bytes (NUL, ESC...) have no place in
// a field and could drive whatever displays it, so they are dropped.
std::string CleanHeaderValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\r' || c == '\n') {
      out += ' ';
    } else if (const auto b = static_cast<unsigned char>(c); b >= 0x20 && b != 0x7f) {
      out += c;
    }
  }
  return std::string(TrimOws(out));
}

}  // namespace

serverHTTP::serverHTTP(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer)
    : input_(std::make_shared<BufferedReader>(std::move(reader))), output_(std::move(writer)) {}

Result<std::shared_ptr<Request>> serverHTTP::ReceiveRequest() {
  auto [head, err] = ReadHead(*input_);
  if (err) {
    return {nullptr, err};
  }
  auto [body, bodyErr] = MakeBodyReader(head.headers, input_);
  if (bodyErr) {
    return {nullptr, bodyErr};
  }
  auto request = std::make_shared<Request>();
  request->Path = std::move(head.target);
  request->headers = std::move(head.headers);
  request->Body = std::move(body);
  if (!router_) {
    return {std::move(request), nullptr};
  }
  auto match = router_->MatchTarget(request->Path);
  if (match && match->index < routes_.size()) {
    request->route = &routes_[match->index];
    request->PathParams = std::move(match->vars);
  }
  return {std::move(request), nullptr};
}

void serverHTTP::RegisterRoutes(std::vector<Route> routes) {
  if (!router_) {
    router_.emplace();
  }
  for (Route& route : routes) {
    // A template that does not compile keeps its place and never matches;
    // the request then simply finds no route.
    (void)router_->Add(route.Path);
    routes_.push_back(std::move(route));
  }
}

Error serverHTTP::SendResponse(Response& response) {
  Headers headers = response.headers;
  headers.SetKeyValue("X-Request-Id", response.TransactionID);

  // A body that writes itself is passed straight on after the head; any
  // other is read whole first, so that a failed read sends nothing.
  auto* streamed = dynamic_cast<WriterTo*>(response.Body.get());
  std::string body;
  if (response.Body && streamed == nullptr) {
    auto [data, err] = ReadAll(*response.Body);
    if (err) {
      return err;
    }
    body = std::move(data);
  }

  std::string out = "HTTP/1.1 ";
  out += Sprintf("%03d", response.Status);
  out += ' ';
  const std::string_view reason = StatusText(response.Status);
  out += reason.empty() ? Sprintf("status code %d", response.Status) : std::string(reason);
  out += "\r\n";
  out += "Connection: close\r\n";
  for (const auto& [name, values] : headers.All()) {
    if (!IsToken(name) || IsFramingHeader(name)) {
      continue;
    }
    for (const std::string& value : values) {
      out += name;
      out += ": ";
      out += CleanHeaderValue(value);
      out += "\r\n";
    }
  }
  out += "\r\n";

  if (!output_) {
    return MakeError("no response stream");
  }
  if (streamed != nullptr) {
    if (Error err = output_->Write(out)) {
      return err;
    }
    return streamed->WriteTo(*output_);
  }
  if (body.size() <= kSmallBody) {
    out += body;
    return output_->Write(out);
  }
  if (Error err = output_->Write(out)) {
    return err;
  }
  return output_->Write(body);
}

void serverHTTP::SetReqRespStream(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) {
  input_ = std::make_shared<BufferedReader>(std::move(reader));
  output_ = std::move(writer);
}

std::unique_ptr<Server> ServerHTTPFactory::GetServer(std::shared_ptr<Reader> reader, std::shared_ptr<Writer> writer) {
  return std::make_unique<serverHTTP>(std::move(reader), std::move(writer));
}

}  // namespace plugin::protocol::http
