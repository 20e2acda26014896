#pragma once

// Text helpers the collectors share: trimming, splitting, integers and
// checked access to the fields of a split line. Everything works on views
// and copies nothing; a view returned points into the text given.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plugin::text {

// Blanks, tabs, line ends, vertical tab and form feed.
inline constexpr std::string_view kAsciiSpace = " \t\r\n\v\f";

// '0' to '9' and nothing else, whatever the locale: the texts read are
// machine output, where a digit is always one of these.
[[nodiscard]] constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Removes any of `chars` from both ends.
[[nodiscard]] std::string_view Trim(std::string_view text, std::string_view chars = kAsciiSpace);
[[nodiscard]] std::string_view TrimLeft(std::string_view text, std::string_view chars = kAsciiSpace);
[[nodiscard]] std::string_view TrimRight(std::string_view text, std::string_view chars = kAsciiSpace);

// Removes white space in the Unicode sense from both ends: the ASCII space
// characters and the Unicode space characters encoded in UTF-8. Values read
// from commands and files are trimmed this way.
[[nodiscard]] std::string_view TrimSpace(std::string_view text);
// Whether `codePoint` is white space in the Unicode sense.
[[nodiscard]] bool IsSpace(char32_t codePoint);

// One UTF-8 character: its code point and its size in bytes.
struct Rune {
  static constexpr char32_t kInvalid = 0xFFFFFFFF;
  char32_t codePoint;
  std::size_t size;
};
// Decodes the character at the start of a non-empty text. A byte that does
// not start a valid, complete sequence stands alone as kInvalid.
[[nodiscard]] Rune DecodeRune(std::string_view text);

// The text before and after the first `separator`, or nothing when there is
// none.
[[nodiscard]] std::optional<std::pair<std::string_view, std::string_view>> SplitOnce(std::string_view text,
                                                                                     std::string_view separator);
// The pieces between separators, empty ones included ("a,,b" is a, "", b).
[[nodiscard]] std::vector<std::string_view> Split(std::string_view text, char separator);
// The words between runs of `blanks`; no empty words.
[[nodiscard]] std::vector<std::string_view> SplitBlanks(std::string_view text, std::string_view blanks = kAsciiSpace);
// The pieces with `separator` between each two, as a new text.
[[nodiscard]] std::string Join(std::span<const std::string> pieces, std::string_view separator);

[[nodiscard]] std::string ToLower(std::string_view text);
[[nodiscard]] bool EqualsIgnoreCase(std::string_view a, std::string_view b);
[[nodiscard]] bool ContainsIgnoreCase(std::string_view text, std::string_view word);

// The whole text as an integer of type T in `base`: no blanks, no sign on an
// unsigned type, nothing out of range; otherwise nothing.
template <std::integral T>
[[nodiscard]] std::optional<T> ParseInt(std::string_view text, int base = 10) {
  if (text.empty()) {
    return std::nullopt;
  }
  // from_chars takes no plus sign; a value such as "+5" is accepted as 5.
  if (text.front() == '+' && text.size() > 1 && text[1] != '-') {
    text.remove_prefix(1);
  }
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

// Field `index` of a split line, or nothing when the line is shorter.
[[nodiscard]] std::optional<std::string_view> FieldAt(std::span<const std::string> fields, std::size_t index);
[[nodiscard]] std::optional<std::string_view> FieldAt(std::span<const std::string_view> fields, std::size_t index);

// Field `index`, or `fallback` when the line is shorter.
template <class Fields>
[[nodiscard]] std::string_view FieldOr(const Fields& fields, std::size_t index, std::string_view fallback = {}) {
  return FieldAt(fields, index).value_or(fallback);
}

}  // namespace plugin::text
