#include "common/plugin/protocol/Protocol.h"

#include <array>
#include <utility>

#include "common/exception/Exception.h"

namespace plugin::protocol {

namespace {

constexpr std::string_view kErrorCodeHeader = "Zentravox-Plugin-Error-Code";
constexpr std::string_view kContentTypeHeader = "Content-Type";

// tchar: "!" / "#" / "$" / "%" / "&" / "'" / "*" / "+" / "-" / "." / "^" /
// "_" / "`" / "|" / "~" / DIGIT / ALPHA
constexpr std::array<bool, 256> MakeTokenTable() {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) {
    table[c] = true;
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    table[c] = true;
    table[c - 'a' + 'A'] = true;
  }
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}

constexpr std::array<bool, 256> kTokenChars = MakeTokenTable();

bool IsTokenChar(char c) {
  return kTokenChars[static_cast<unsigned char>(c)];
}

char ToUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Headers::GetKeyValue(const HeaderKey& key) const {
  const auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) {
    return {};
  }
  return it->second.front();
}

std::vector<std::string> Headers::GetKeyValues(const HeaderKey& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) {
    return {};
  }
  return it->second;
}

void Headers::SetKeyValue(const HeaderKey& key, std::string value) {
  values_[key] = std::vector<std::string>{std::move(value)};
}

void Headers::SetKeyValues(const HeaderKey& key, std::vector<std::string> values) {
  values_[key] = std::move(values);
}

void Headers::AddKeyValue(const HeaderKey& key, std::string value) {
  values_[key].push_back(std::move(value));
}

void Response::SetError(ResponseStatus status, const Error& err) {
  Status = status;
  if (!err) {
    return;
  }
  headers.SetKeyValue(std::string(kErrorCodeHeader), exception::CodeOf(err));
  headers.SetKeyValue(std::string(kContentTypeHeader), "text/plain");
  std::string body = err.Detailed();
  if (Body) {
    // Whatever could be read still helps whoever reads the error, so a
    // failing old body is kept as far as it went.
    auto [old, readErr] = ReadAll(*Body);
    (void)readErr;
    body += "\nContent (Base64 Encoded):";
    body += "\n";
    body += Base64Encode(old);
  }
  Body = std::make_shared<StringReader>(std::move(body));
}

std::string Base64Encode(std::string_view data) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(data[i]) << 16U) | (static_cast<unsigned char>(data[i + 1]) << 8U) |
                   static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18U) & 0x3FU];
    out += kAlphabet[(n >> 12U) & 0x3FU];
    out += kAlphabet[(n >> 6U) & 0x3FU];
    out += kAlphabet[n & 0x3FU];
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) {
    return out;
  }
  unsigned n = static_cast<unsigned char>(data[i]) << 16U;
  if (rest == 2) {
    n |= static_cast<unsigned char>(data[i + 1]) << 8U;
  }
  out += kAlphabet[(n >> 18U) & 0x3FU];
  out += kAlphabet[(n >> 12U) & 0x3FU];
  out += rest == 2 ? kAlphabet[(n >> 6U) & 0x3FU] : '=';
  out += '=';
  return out;
}

bool IsToken(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!IsTokenChar(c)) {
      return false;
    }
  }
  return true;
}

std::string CanonicalHeaderKey(std::string_view name) {
  if (!IsToken(name)) {
    return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? ToUpper(c) : ToLower(c);
    upper = c == '-';
  }
  return out;
}

}  // namespace plugin::protocol
