#include "resourceModel/Record.h"

#include <limits>

#include "common/format/Formatter.h"

namespace plugin::resourceModel {

namespace {

// Integers arrive as signed or unsigned JSON numbers; a fraction or an
// exponent makes the value a float, which no integer field takes.
template <class Int>
bool ToInteger(const json::Value& value, Int& out) {
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return false;
    }
    out = static_cast<Int>(n);
    return true;
  }
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    if constexpr (std::is_signed_v<Int>) {
      if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max()) {
        return false;
      }
    } else {
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<Int>::max()) {
        return false;
      }
    }
    out = static_cast<Int>(n);
    return true;
  }
  return false;
}

}  // namespace

void FieldReader::TypeError(std::string_view key, const json::Value& value, std::string_view want) {
  SetError(Errorf("json: cannot unmarshal %s into field %s of type %s", json::KindName(value), key, want));
}

Error FieldReader::NotAnObject(const json::Value& value) {
  return Errorf("json: cannot unmarshal %s into a record", json::KindName(value));
}

void FieldReader::Read(std::string_view key, const json::Value& value, std::string& field) {
  if (value.is_null()) {
    return;
  }
  if (!value.is_string()) {
    TypeError(key, value, "string");
    return;
  }
  field = value.get_ref<const std::string&>();
}

void FieldReader::Read(std::string_view key, const json::Value& value, bool& field) {
  if (value.is_null()) {
    return;
  }
  if (!value.is_boolean()) {
    TypeError(key, value, "bool");
    return;
  }
  field = value.get<bool>();
}

void FieldReader::Read(std::string_view key, const json::Value& value, std::int32_t& field) {
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, value, "int32");
  }
}

void FieldReader::Read(std::string_view key, const json::Value& value, std::int64_t& field) {
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, value, "int64");
  }
}

void FieldReader::Read(std::string_view key, const json::Value& value, std::uint32_t& field) {
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, value, "uint32");
  }
}

void FieldReader::Read(std::string_view key, const json::Value& value, std::uint64_t& field) {
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, value, "uint64");
  }
}

void FieldReader::Read(std::string_view key, const json::Value& value, double& field) {
  if (value.is_null()) {
    return;
  }
  if (!value.is_number()) {
    TypeError(key, value, "float64");
    return;
  }
  field = value.get<double>();
}

void FieldReader::Read(std::string_view key, const json::Value& value, plugin::Time& field) {
  if (value.is_null()) {
    return;
  }
  if (!value.is_string()) {
    TypeError(key, value, "time");
    return;
  }
  auto [parsed, err] = ParseRFC3339(value.get_ref<const std::string&>());
  if (err) {
    SetError(err);
    return;
  }
  field = parsed;
}

void FieldReader::Read(std::string_view key, const json::Value& value, json::Value& field) {
  if (value.is_null()) {
    field = json::Value();
    return;
  }
  json::MapDecodable map(field);
  if (map.DecodeJson(value)) {
    TypeError(key, value, "map");
  }
}

Result<std::string> Encode(const json::Encodable& value, json::WriterOptions options) {
  std::string text;
  json::JsonWriter writer(text, options);
  value.EncodeJson(writer);
  if (writer.Failed()) {
    return {"", MakeError(writer.Failure())};
  }
  return {std::move(text), nullptr};
}

}  // namespace plugin::resourceModel
