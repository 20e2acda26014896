/*
 * Trims, splits and compares text, mostly through views that stay valid only as long as the
 * caller's text. Trim and its one-sided forms work on a set of bytes, while TrimSpace works on
 * UTF-8 characters, using DecodeRune at the front and TrailingSpaceSize at the back. Case is
 * folded by LowerAscii alone, so bytes outside A to Z, those of multi-byte characters included,
 * compare as they are.
 */
#include "common/text/Text.h"

#include <algorithm>

namespace plugin::text {

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The size of the last character of a non-empty text when it is white
// space, else 0.
std::size_t TrailingSpaceSize(std::string_view text) {
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) {
    return IsSpace(last) ? 1 : 0;
  }
  std::size_t start = text.size() - 1;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, three at most, since a UTF-8
  // character has no more than four bytes.
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const Rune rune = DecodeRune(text.substr(start));
  // The character must end exactly where the text does. E3 80 80 decodes to U+3000 with size 3 and
  // is cut; in C2 A0 80 the space takes only 2 of the 3 bytes, so nothing is.
  if (rune.size != text.size() - start || !IsSpace(rune.codePoint)) {
    return 0;
  }
  return rune.size;
}

}  // namespace

std::string_view TrimLeft(std::string_view text, std::string_view chars) {
  const std::size_t first = text.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimRight(std::string_view text, std::string_view chars) {
  const std::size_t last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view chars) {
  return TrimRight(TrimLeft(text, chars), chars);
}

Rune DecodeRune(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t size = 0;
  char32_t codePoint = 0;
  // The range allowed for the next byte. Some lead bytes narrow it for the second byte only, so
  // the loop widens it again after each byte.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    codePoint = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
    high = lead == 0xED ? 0x9F : high;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    codePoint = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;  // nothing past U+10FFFF
  } else {
    // A lone continuation byte, C0 or C1 (overlong forms only), or F5 and above.
    return {Rune::kInvalid, 1};
  }
  if (text.size() < size) {
    return {Rune::kInvalid, 1};
  }
  for (std::size_t i = 1; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < low || byte > high) {
      return {Rune::kInvalid, 1};
    }
    low = 0x80;
    high = 0xBF;
    // Each byte adds six bits: E2 80 83 goes from 2 to 0x80 to 0x2003, an em space.
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  return {codePoint, size};
}

bool IsSpace(char32_t codePoint) {
  switch (codePoint) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    // These are code points, not bytes: U+0085 arrives as C2 85.
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return codePoint >= 0x2000 && codePoint <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    const Rune rune = DecodeRune(text);
    // kInvalid is not white space, so trimming stops at a malformed byte and keeps it.
    if (!IsSpace(rune.codePoint)) {
      break;
    }
    text.remove_prefix(rune.size);
  }
  while (!text.empty()) {
    const std::size_t size = TrailingSpaceSize(text);
    if (size == 0) {
      break;
    }
    text.remove_suffix(size);
  }
  return text;
}

std::optional<std::pair<std::string_view, std::string_view>> SplitOnce(std::string_view text,
                                                                       std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{text.substr(0, at), text.substr(at + separator.size())};
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    // At the last piece `at` is npos, and substr then takes all that is left. So an empty text
    // gives one empty piece, and "a," gives "a" and "".
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(at + 1);
  }
}

std::string Join(std::span<const std::string> pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += pieces[i];
  }
  return out;
}

std::vector<std::string_view> SplitBlanks(std::string_view text, std::string_view blanks) {
  std::vector<std::string_view> words;
  for (;;) {
    text = TrimLeft(text, blanks);
    if (text.empty()) {
      return words;
    }
    // Without a further blank, find_first_of gives npos and min makes it the text's size. The text
    // starts with a non-blank here, so `end` is at least 1 and each turn moves on.
    const std::size_t end = std::min(text.find_first_of(blanks), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

std::optional<std::string_view> FieldAt(std::span<const std::string> fields, std::size_t index) {
  if (index >= fields.size()) {
    return std::nullopt;
  }
  // The view points into the string held by `fields`, which must outlive it.
  return fields[index];
}

std::optional<std::string_view> FieldAt(std::span<const std::string_view> fields, std::size_t index) {
  if (index >= fields.size()) {
    return std::nullopt;
  }
  return fields[index];
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // With both ends given, texts of different length compare unequal instead of being read past the
  // end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool ContainsIgnoreCase(std::string_view text, std::string_view word) {
  const auto found = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                 [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
  // In an empty text, search returns the end even for an empty word; the second test makes an
  // empty word count as found there too.
  return found != text.end() || word.empty();
}

}  // namespace plugin::text
