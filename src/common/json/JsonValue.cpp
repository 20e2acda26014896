/*
 * Reads JSON in two ways: through parsed Value trees, and by scanning raw text where key order,
 * repeated keys or the source form matter. The scanners at the top walk an index over a
 * string_view and check little, so they count on valid JSON, while ParseFirst turns parser
 * exceptions into errors. Pieces cut out by the scanners are views into the caller's text and last
 * only as long as it does. On the typed side, ObjectReader finds a field by key, passes it to a
 * ReadValue overload or an integer decoder, and keeps the first error while reading goes on.
 */
#include "common/json/JsonValue.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>

#include "common/format/Formatter.h"
#include "common/text/Text.h"

namespace plugin::json {

namespace {

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Gives text.size() when nothing but white space is left, so callers check the index before they
// read a character.
std::size_t SkipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && IsJsonSpace(text[i])) {
    ++i;
  }
  return i;
}

// The index after the closing quote of the string whose opening quote is
// at `i`.
std::size_t SkipString(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped character too, so the inner quote in "a\"b" does not end the string.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// The index after the value that starts at `i`; the text is valid JSON, so
// brackets only need counting outside strings.
std::size_t SkipValue(std::string_view text, std::size_t i) {
  if (i >= text.size()) {
    return i;
  }
  if (text[i] == '"') {
    return SkipString(text, i);
  }
  if (text[i] == '{' || text[i] == '[') {
    // The loop starts on the opening bracket itself, so depth is at least 1 before a closing one
    // can lower it. Both bracket kinds share one counter, which is enough because valid JSON pairs
    // them correctly.
    std::size_t depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        i = SkipString(text, i);
        // SkipString has already moved past the closing quote; another step here would lose a
        // character.
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
      ++i;
    }
    return i;
  }
  // Numbers, true, false and null have no closing mark, so they end at a comma, a closing bracket,
  // white space or the end of the text.
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !IsJsonSpace(text[i])) {
    ++i;
  }
  return i;
}

// A key without a backslash is its literal minus the two quotes. One with escapes goes through the
// parser, with exceptions off, and gives an empty string if it does not parse.
std::string UnquoteKey(std::string_view literal) {
  if (literal.size() >= 2 && literal.find('\\') == std::string_view::npos) {
    return std::string(literal.substr(1, literal.size() - 2));
  }
  const Value key = Value::parse(literal, nullptr, false);
  return key.is_string() ? key.get<std::string>() : std::string();
}

// Depth of the first value's nesting, scanning outside strings only.
bool TooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Nesting of exactly kMaxDepth passes; one level more is refused.
      if (++depth > kMaxDepth) {
        return true;
      }
    } else if (c == ']' || c == '}') {
      // Zero means the first object or array has closed, so later text is not counted. A stray
      // closing bracket gives -1 and also stops the scan, leaving the error to the parser.
      if (--depth <= 0) {
        return false;
      }
    }
  }
  return false;
}

}  // namespace

Result<Value> ParseFirst(std::string_view text) {
  // The depth check works on the text, so a refusal comes before any Value is built.
  if (TooDeep(text)) {
    return {Value(), Errorf("json: exceeded max depth of %d", kMaxDepth)};
  }
  // Reading from a stream stops after the first value, which is what the
  // program's readers want: trailing bytes are not looked at.
  std::istringstream in{std::string(text)};
  Value value;
  try {
    in >> value;
  } catch (const nlohmann::json::exception& e) {
    return {Value(), MakeError(e.what())};
  }
  return {std::move(value), nullptr};
}

std::string_view FirstValue(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t start = text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  start = SkipSpace(text, start);
  // For empty or blank text the start equals the text's size, which substr accepts, and the result
  // is an empty view.
  return text.substr(start, SkipValue(text, start) - start);
}

std::string ValueText(const Value& value) {
  // An indent of -1 puts the text on one line. The replace handler turns invalid UTF-8 into U+FFFD
  // where dump would otherwise throw.
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Cuts out each value without parsing it: {"a":1,"a":[2]} gives a with 1, then a with [2]. The raw
// views point into the text behind raw, while the keys are copies.
std::vector<RawMember> RawMembers(std::string_view raw) {
  std::vector<RawMember> members;
  std::size_t i = SkipSpace(raw, 0);
  if (i >= raw.size() || raw[i] != '{') {
    return members;
  }
  i = SkipSpace(raw, i + 1);
  while (i < raw.size() && raw[i] == '"') {
    const std::size_t keyEnd = SkipString(raw, i);
    std::string key = UnquoteKey(raw.substr(i, keyEnd - i));
    // The inner call reaches the colon, the 1 steps over it, and the outer call reaches the value.
    i = SkipSpace(raw, SkipSpace(raw, keyEnd) + 1);  // past the colon
    const std::size_t valueEnd = SkipValue(raw, i);
    members.push_back({std::move(key), raw.substr(i, valueEnd - i)});
    i = SkipSpace(raw, valueEnd);
    if (i >= raw.size() || raw[i] != ',') {
      break;
    }
    i = SkipSpace(raw, i + 1);
  }
  return members;
}

// Nested values stay whole, as SkipValue passes over their inner commas: [1, [2,3]] gives 1 and
// [2,3].
std::vector<std::string_view> RawElements(std::string_view raw) {
  std::vector<std::string_view> elements;
  std::size_t i = SkipSpace(raw, 0);
  if (i >= raw.size() || raw[i] != '[') {
    return elements;
  }
  i = SkipSpace(raw, i + 1);
  while (i < raw.size() && raw[i] != ']') {
    const std::size_t end = SkipValue(raw, i);
    elements.push_back(raw.substr(i, end - i));
    i = SkipSpace(raw, end);
    if (i >= raw.size() || raw[i] != ',') {
      break;
    }
    i = SkipSpace(raw, i + 1);
  }
  return elements;
}

std::string_view RawKindName(std::string_view raw) {
  const std::size_t i = SkipSpace(raw, 0);
  // Empty or blank text counts as null. The first character is enough to tell the kinds of valid
  // JSON apart.
  switch (i < raw.size() ? raw[i] : 'n') {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

// Text that does not parse gives a null Value, the same as the literal null, so callers cannot
// tell the two apart here.
Value ParseRaw(std::string_view raw) {
  Value value = Value::parse(raw, nullptr, false);
  return value.is_discarded() ? Value() : value;
}

std::optional<std::size_t> MatchKey(std::string_view key, std::span<const std::string_view> names) {
  // The whole list is tried for an exact match before case is ignored: with names ID and id, the
  // key id gives 1, not 0.
  const auto exact = std::find(names.begin(), names.end(), key);
  if (exact != names.end()) {
    return static_cast<std::size_t>(exact - names.begin());
  }
  const auto folded = std::find_if(names.begin(), names.end(),
                                   [&](std::string_view name) { return text::EqualsIgnoreCase(name, key); });
  if (folded != names.end()) {
    return static_cast<std::size_t>(folded - names.begin());
  }
  return std::nullopt;
}

// Works in place and recurses through objects and arrays. Integers beyond 2^53 may be rounded:
// 9007199254740993 becomes 9007199254740992.
void NumbersToDouble(Value& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    value = value.get<double>();
    return;
  }
  if (value.is_structured()) {
    for (auto& item : value) {
      NumbersToDouble(item);
    }
  }
}

std::string_view KindName(const Value& value) {
  switch (value.type()) {
    case Value::value_t::object: return "object";
    case Value::value_t::array: return "array";
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    default: return "null";
  }
}

// The pointer refers into the object the reader was built on, so it is good only while that object
// lives and is not changed.
const Value* ObjectReader::Find(std::string_view key) const {
  if (!object_.is_object()) {
    return nullptr;
  }
  const auto exact = object_.find(std::string(key));
  if (exact != object_.end()) {
    return &*exact;
  }
  // Items come in byte order of their keys, so with NAME and Name present, a search for name finds
  // NAME.
  for (const auto& [name, value] : object_.items()) {
    if (text::EqualsIgnoreCase(name, key)) {
      return &value;
    }
  }
  return nullptr;
}

void ObjectReader::TypeError(std::string_view key, const Value& value, std::string_view want) {
  SetError(Errorf("json: cannot unmarshal %s into field %s of type %s", KindName(value), key, want));
}

Error DecodeString(const Value& value, std::string& out) {
  if (!value.is_string()) {
    return Errorf("json: cannot unmarshal %s into value of type string", KindName(value));
  }
  out = value.get<std::string>();
  return nullptr;
}

// A number written as 1.0 is a float to the parser and gives an error although it is whole; out is
// then left alone.
Error DecodeInt64(const Value& value, std::int64_t& out) {
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return nullptr;
  }
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return nullptr;
  }
  return Errorf("json: cannot unmarshal %s %s into value of type int64", KindName(value), value.dump());
}

namespace {

// The same message as ObjectReader::TypeError, but returned, since the ReadValue functions have no
// reader to keep it in.
Error FieldTypeError(std::string_view key, const Value& value, std::string_view want) {
  return Errorf("json: cannot unmarshal %s into field %s of type %s", KindName(value), key, want);
}

}  // namespace

Error ReadValue(std::string_view key, const Value& value, std::string& field) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_string()) {
    return FieldTypeError(key, value, "string");
  }
  field = value.get<std::string>();
  return nullptr;
}

Error ReadValue(std::string_view key, const Value& value, bool& field) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_boolean()) {
    return FieldTypeError(key, value, "bool");
  }
  field = value.get<bool>();
  return nullptr;
}

Error ReadValue(std::string_view key, const Value& value, std::int64_t& field) {
  if (value.is_null()) {
    return nullptr;
  }
  std::int64_t parsed = 0;
  // The decoder's own error is dropped for one that names the field.
  if (DecodeInt64(value, parsed)) {
    return FieldTypeError(key, value, "int64");
  }
  field = parsed;
  return nullptr;
}

Error ReadValue(std::string_view key, const Value& value, std::vector<std::string>& field) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_array()) {
    return FieldTypeError(key, value, "[]string");
  }
  // A bad item does not stop the list. It becomes an empty string so that later items keep their
  // positions: ["a",1,null] stores "a", "" and "" and returns the error for the 1.
  Error first;
  std::vector<std::string> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    std::string text;
    if (!item.is_null() && DecodeString(item, text) && !first) {
      first = FieldTypeError(key, item, "string");
    }
    items.push_back(std::move(text));
  }
  field = std::move(items);
  return first;
}

Error ReadValue(std::string_view key, const Value& value, std::map<std::string, std::string>& field) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_object()) {
    return FieldTypeError(key, value, "map[string]string");
  }
  Error first;
  // Entries are merged into field, so keys it already holds stay unless named here. A null item
  // stores an empty string; an item of another kind is skipped, and the first such error is
  // returned.
  for (const auto& [name, item] : value.items()) {
    std::string text;
    if (!item.is_null() && DecodeString(item, text)) {
      if (!first) {
        first = FieldTypeError(key, item, "string");
      }
      continue;
    }
    field[name] = std::move(text);
  }
  return first;
}

void ObjectReader::Read(std::string_view key, std::string& field) {
  if (const Value* value = Find(key)) {
    // A null result changes nothing in SetError, so an earlier error survives later fields that
    // read well.
    SetError(ReadValue(key, *value, field));
  }
}

void ObjectReader::Read(std::string_view key, bool& field) {
  if (const Value* value = Find(key)) {
    SetError(ReadValue(key, *value, field));
  }
}

void ObjectReader::Read(std::string_view key, std::int64_t& field) {
  if (const Value* value = Find(key)) {
    SetError(ReadValue(key, *value, field));
  }
}

void ObjectReader::Read(std::string_view key, std::int32_t& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  std::int64_t parsed = 0;
  // Narrowing comes after the range check: 2147483648 fits int64 but is one above the int32
  // maximum, so it is reported and field stays as it was.
  if (DecodeInt64(*value, parsed) || parsed < std::numeric_limits<std::int32_t>::min() ||
      parsed > std::numeric_limits<std::int32_t>::max()) {
    TypeError(key, *value, "int32");
    return;
  }
  field = static_cast<std::int32_t>(parsed);
}

void ObjectReader::Read(std::string_view key, std::vector<std::string>& field) {
  if (const Value* value = Find(key)) {
    SetError(ReadValue(key, *value, field));
  }
}

void ObjectReader::Read(std::string_view key, std::map<std::string, std::string>& field) {
  if (const Value* value = Find(key)) {
    SetError(ReadValue(key, *value, field));
  }
}

}  // namespace plugin::json
