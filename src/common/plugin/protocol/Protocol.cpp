/*
 * Stores header values by name, rewrites a response as an error answer, and supplies the base64
 * and header-name helpers. SetError ties these together: it replaces two headers, reads the old
 * body, appends it in base64 to the error text and installs the result as the new body. Encoder
 * and decoder share one alphabet, and the token table decides which names may be put in canonical
 * form. The tables are built at compile time and never change.
 */
#include "common/plugin/protocol/Protocol.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/exception/Exception.h"
#include "common/format/Formatter.h"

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
  // Where char is signed, a byte such as 0xE9 would be a negative index; the cast makes it 233,
  // whose entry is false.
  return kTokenChars[static_cast<unsigned char>(c)];
}

// Touches ASCII letters only, whatever the locale.
char ToUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char ToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The position of a character is its 6-bit value. Base64Encode indexes this text and Base64Values
// inverts it, so the order is part of the format.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, -1 outside the alphabet.
constexpr std::array<std::int8_t, 256> Base64Values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

Error IllegalBase64At(std::size_t offset) {
  return Errorf("illegal base64 data at input byte %d", offset);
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
  // An empty list still creates the key: Has then says true while GetKeyValue returns "".
  values_[key] = std::move(values);
}

void Headers::AddKeyValue(const HeaderKey& key, std::string value) {
  // The index operator creates an empty list for a new key, so the first value needs no special
  // case.
  values_[key].push_back(std::move(value));
}

void Response::SetError(ResponseStatus status, const Error& err) {
  // The status changes even without an error; headers and body then stay as they are.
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
    // Base64 keeps arbitrary bytes of the old body within plain text. The old body has to be read
    // before Body is replaced below.
    body += Base64Encode(old);
  }
  Body = std::make_shared<StringReader>(std::move(body));
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Each started group of three bytes takes four characters: 5 bytes need (5 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form a 24-bit number that is cut into four 6-bit indexes, highest first: "Man"
    // is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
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
  // One or two bytes are left; the absent ones count as zero bits and "=" stands for the
  // characters without data. "M" becomes "TQ==" and "Ma" becomes "TWE=".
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
    // Any character after a dash uses up the upper-case turn, a digit too: "x-5AB" becomes
    // "X-5ab".
    upper = c == '-';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  static constexpr std::array<std::int8_t, 256> kValues = Base64Values();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int have = 0;           // alphabet characters in the current group
  int padMissing = 0;     // '=' still owed by a group that started padding
  bool finished = false;  // the padded final group is complete
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skipped bytes still advance i, so error offsets refer to the text as it was passed in.
    if (c == '\r' || c == '\n') {
      continue;
    }
    if (finished) {
      return {"", IllegalBase64At(i)};
    }
    if (padMissing > 0) {
      if (c != '=') {
        return {"", IllegalBase64At(i)};
      }
      finished = --padMissing == 0;
      continue;
    }
    if (c == '=') {
      // Padding may only follow two or three characters of a group.
      if (have < 2) {
        return {"", IllegalBase64At(i)};
      }
      if (have == 2) {
        // Two characters hold 12 bits, of which the top 8 are the byte. For "TQ==" the group is 19
        // * 64 + 16 = 1232, and 1232 >> 4 = 77, which is "M".
        out += static_cast<char>((group >> 4U) & 0xFFU);
        padMissing = 1;
      } else {
        // Three characters hold 18 bits: two bytes and 2 bits that are dropped. For "TWE=" the
        // group is 79236; shifted by 10 it gives 77 ("M"), shifted by 2 and masked 97 ("a").
        out += static_cast<char>((group >> 10U) & 0xFFU);
        out += static_cast<char>((group >> 2U) & 0xFFU);
        finished = true;
      }
      continue;
    }
    const std::int8_t value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) {
      return {"", IllegalBase64At(i)};
    }
    group = (group << 6U) | static_cast<std::uint32_t>(value);
    if (++have == 4) {
      out += static_cast<char>((group >> 16U) & 0xFFU);
      out += static_cast<char>((group >> 8U) & 0xFFU);
      out += static_cast<char>(group & 0xFFU);
      group = 0;
      have = 0;
    }
  }
  // The text ended inside a group. Padding does not reset have, so finished tells a padded group
  // from a cut one: "TWE" fails with offset 3, the length of the text.
  if (padMissing > 0 || (have > 0 && !finished)) {
    return {"", IllegalBase64At(text.size())};
  }
  return {std::move(out), nullptr};
}

}  // namespace plugin::protocol
