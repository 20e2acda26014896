#include "common/json/JsonValue.h"

#include <limits>
#include <sstream>

#include "common/format/Formatter.h"

namespace plugin::json {

namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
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
      if (++depth > kMaxDepth) {
        return true;
      }
    } else if (c == ']' || c == '}') {
      if (--depth <= 0) {
        return false;
      }
    }
  }
  return false;
}

}  // namespace

Result<Value> ParseFirst(std::string_view text) {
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

const Value* ObjectReader::Find(std::string_view key) const {
  if (!object_.is_object()) {
    return nullptr;
  }
  const auto exact = object_.find(std::string(key));
  if (exact != object_.end()) {
    return &*exact;
  }
  for (const auto& [name, value] : object_.items()) {
    if (EqualFold(name, key)) {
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

void ObjectReader::Read(std::string_view key, std::string& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  if (!value->is_string()) {
    TypeError(key, *value, "string");
    return;
  }
  field = value->get<std::string>();
}

void ObjectReader::Read(std::string_view key, bool& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  if (!value->is_boolean()) {
    TypeError(key, *value, "bool");
    return;
  }
  field = value->get<bool>();
}

void ObjectReader::Read(std::string_view key, std::int64_t& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  std::int64_t parsed = 0;
  if (DecodeInt64(*value, parsed)) {
    TypeError(key, *value, "int64");
    return;
  }
  field = parsed;
}

void ObjectReader::Read(std::string_view key, std::int32_t& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  std::int64_t parsed = 0;
  if (DecodeInt64(*value, parsed) || parsed < std::numeric_limits<std::int32_t>::min() ||
      parsed > std::numeric_limits<std::int32_t>::max()) {
    TypeError(key, *value, "int32");
    return;
  }
  field = static_cast<std::int32_t>(parsed);
}

void ObjectReader::Read(std::string_view key, std::vector<std::string>& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  if (!value->is_array()) {
    TypeError(key, *value, "[]string");
    return;
  }
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const auto& item : *value) {
    std::string text;
    if (!item.is_null() && DecodeString(item, text)) {
      TypeError(key, item, "string");
    }
    items.push_back(std::move(text));
  }
  field = std::move(items);
}

void ObjectReader::Read(std::string_view key, std::map<std::string, std::string>& field) {
  const Value* value = Find(key);
  if (value == nullptr || value->is_null()) {
    return;
  }
  if (!value->is_object()) {
    TypeError(key, *value, "map[string]string");
    return;
  }
  for (const auto& [name, item] : value->items()) {
    std::string text;
    if (!item.is_null() && DecodeString(item, text)) {
      TypeError(key, item, "string");
      continue;
    }
    field[name] = std::move(text);
  }
}

}  // namespace plugin::json
