/*
 * Writes JSON text piece by piece into a string that can be emptied into a sink on the way. Each
 * value or key first goes through BeforeValue, which uses afterKey_ and the levels_ stack to
 * decide on a comma and a line break. Begin calls push a level and Close pops it, so they must be
 * paired. Text leaves through Flush, which Spill triggers as containers open and close. Value
 * walks a parsed tree through these same methods and stops at the first recorded failure.
 */
#include "common/json/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace plugin::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there
// are not one (each such byte is replaced on its own).
std::size_t ValidSequence(std::string_view s, std::size_t i, std::uint32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t left = s.size() - i;
  auto cont = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3fU; };
  auto isCont = [&](std::size_t k) { return (static_cast<unsigned char>(s[i + k]) & 0xc0U) == 0x80U; };
  // C0 and C1 are left out since they could only start overlong forms. For C3 A9 the rune is 3 <<
  // 6 | 0x29, which is 0xE9.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    if (left < 2 || !isCont(1)) {
      return 0;
    }
    rune = ((b0 & 0x1fU) << 6) | cont(1);
    return 2;
  }
  if (b0 >= 0xe0 && b0 <= 0xef) {
    if (left < 3 || !isCont(1) || !isCont(2)) {
      return 0;
    }
    rune = ((b0 & 0x0fU) << 12) | (cont(1) << 6) | cont(2);
    // Refuses overlong forms such as E0 80 80 and the surrogate range, which UTF-8 does not allow.
    if (rune < 0x800 || (rune >= 0xd800 && rune <= 0xdfff)) {
      return 0;
    }
    return 3;
  }
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    if (left < 4 || !isCont(1) || !isCont(2) || !isCont(3)) {
      return 0;
    }
    rune = ((b0 & 0x07U) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    // F4 can still lead past the last code point: F4 90 80 80 gives 0x110000 and is refused.
    if (rune < 0x10000 || rune > 0x10ffff) {
      return 0;
    }
    return 4;
  }
  return 0;
}

}  // namespace

// Plain bytes are not copied one by one: start marks a run that flush appends in one go when
// something needs an escape, and once more at the end.
void AppendQuoted(std::string& out, std::string_view value, bool escapeHtml) {
  out += '"';
  std::size_t start = 0;  // first byte not yet copied
  std::size_t i = 0;
  auto flush = [&](std::size_t upTo) { out.append(value.data() + start, upTo - start); };
  while (i < value.size()) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      const bool html = escapeHtml && (b == '<' || b == '>' || b == '&');
      if (b >= 0x20 && b != '"' && b != '\\' && !html) {
        ++i;
        continue;
      }
      flush(i);
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xf];
      }
      start = ++i;
      continue;
    }
    std::uint32_t rune = 0;
    const std::size_t size = ValidSequence(value, i, rune);
    if (size == 0) {
      flush(i);
      // Moves on by one byte only, so a broken sequence of three bytes can give up to three
      // replacements.
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 are valid in JSON but were line ends in older JavaScript string literals;
    // they are escaped whatever escapeHtml says.
    if (rune == 0x2028 || rune == 0x2029) {
      flush(i);
      out += rune == 0x2028 ? "\\u2028" : "\\u2029";
      i += size;
      start = i;
      continue;
    }
    i += size;
  }
  flush(value.size());
  out += '"';
}

// NaN and the infinities have no JSON form; they return false with out unchanged.
bool AppendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    return false;
  }
  // The shortest digits that read back to the same value, as d.ddde±xx.
  std::array<char, 64> buffer{};
  // The longest such text, as in -1.7976931348623157e+308, has 24 characters, so the buffer does
  // not run out.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e = text.find('e');
  const double magnitude = std::fabs(value);
  // Zero is kept out of the exponent form by its own test; negative zero ends up as -0.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    out += text.substr(0, e + 2);  // mantissa, 'e' and the sign
    // A two-digit exponent with a leading zero loses the zero: 1e-07 -> 1e-7.
    std::string_view exponent = text.substr(e + 2);
    if (exponent.size() == 2 && exponent.front() == '0') {
      exponent.remove_prefix(1);
    }
    out += exponent;
    return true;
  }
  // Plain notation from the same digits. Fixed notation of the library would
  // print every digit of the binary value (12345678901234567168 instead of
  // 12345678901234567000).
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  const auto count = static_cast<int>(digits.size());
  if (exponent < 0) {
    // 1.5e-03 has digits 15 and exponent -3: two zeros go in after the point, giving 0.0015.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= count) {
    // 1.2e+03 has two digits but needs four before the point, so two zeros follow: 1200.
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    // 1.2345e+02 has three digits before the point: 123.45.
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
  return true;
}

JsonWriter::JsonWriter(std::string& out, WriterOptions options, TextSink* sink)
    : out_(out), options_(options), sink_(sink) {}

// Without a sink this does nothing and the text stays in out_. The size must be added to spilled_
// before clear() sets it to zero.
void JsonWriter::Flush() {
  if (sink_ == nullptr || out_.empty()) {
    return;
  }
  sink_->Take(out_);
  spilled_ += out_.size();
  out_.clear();
}

void JsonWriter::Spill() {
  if (out_.size() >= kSpill) {
    Flush();
  }
}

// Indents by the number of open levels. Close pops its level first, so the closing bracket lines
// up with the line that opened it.
void JsonWriter::Newline() {
  if (options_.indent.empty()) {
    return;
  }
  out_ += '\n';
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    out_ += options_.indent;
  }
}

void JsonWriter::BeforeValue() {
  // A value after its key stays on the key's line; the comma and line break were already written
  // for the key.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) {
    return;
  }
  Level& level = levels_.back();
  if (!level.empty) {
    out_ += ',';
  }
  level.empty = false;
  Newline();
}

void JsonWriter::BeginObject() {
  Spill();
  BeforeValue();
  out_ += '{';
  levels_.push_back(Level{false, true});
}

void JsonWriter::Close(char bracket) {
  // Needs an open level, as back() on an empty stack is undefined. An empty container gets no line
  // break and closes as {} or [].
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty) {
    Newline();
  }
  out_ += bracket;
  Spill();
}

void JsonWriter::EndObject() {
  Close('}');
}

void JsonWriter::BeginArray() {
  Spill();
  BeforeValue();
  out_ += '[';
  levels_.push_back(Level{true, true});
}

void JsonWriter::EndArray() {
  Close(']');
}

// Takes the comma and line break of the whole member, then sets afterKey_ so that the next value
// adds neither. One value must follow each key.
void JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendQuoted(out_, key, options_.escapeHtml);
  out_ += options_.indent.empty() ? ":" : ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendQuoted(out_, value, options_.escapeHtml);
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  // The longest int64, -9223372036854775808, takes 20 characters.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), result.ptr);
}

void JsonWriter::Uint(std::uint64_t value) {
  BeforeValue();
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), result.ptr);
}

void JsonWriter::Double(double value) {
  BeforeValue();
  if (!AppendDouble(out_, value)) {
    Fail("json: unsupported value: " + std::string(std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf")));
    // A null stands in for the number so that the key or comma before it still has a value; the
    // recorded failure tells the caller.
    out_ += "null";
  }
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

void JsonWriter::Time(const plugin::Time& value) {
  BeforeValue();
  out_ += '"';
  value.AppendRFC3339Nano(out_);
  out_ += '"';
}

void JsonWriter::Value(const nlohmann::json& value) {
  // Checked before each value, not within one, so a single long string can carry the text past the
  // limit. A maxSize of 0 means no limit.
  if (options_.maxSize != 0 && Written() > options_.maxSize && !Failed()) {
    Fail("JSON text longer than " + std::to_string(options_.maxSize) + " bytes");
  }
  // After a failure the recursion unwinds without closing the open brackets, so the text is then
  // incomplete and not to be used as JSON.
  if (Failed()) {
    return;
  }
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      BeginObject();
      for (const auto& [key, item] : value.items()) {
        Key(key);
        Value(item);
        if (Failed()) {
          return;
        }
      }
      EndObject();
      return;
    case nlohmann::json::value_t::array:
      BeginArray();
      for (const auto& item : value) {
        Value(item);
        if (Failed()) {
          return;
        }
      }
      EndArray();
      return;
    case nlohmann::json::value_t::string: String(value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::boolean: Bool(value.get<bool>()); return;
    case nlohmann::json::value_t::number_integer: Int(value.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: Uint(value.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: Double(value.get<double>()); return;
    // Binary and discarded values have no JSON form and are written as null, with no failure
    // recorded.
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: Null(); return;
  }
}

// Keeps the first reason. An empty failure_ stands for no reason yet, so reason should not be
// empty.
void JsonWriter::Fail(std::string reason) {
  if (failure_.empty()) {
    failure_ = std::move(reason);
  }
}

}  // namespace plugin::json
