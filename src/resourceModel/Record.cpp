/*
 * Decodes the raw JSON text of one scalar, time or map into a C++ field, and runs whole values
 * through the JSON writer. Each Read overload parses its text, checks the kind and assigns only
 * once the value is accepted. Failures are recorded in the reader through SetError instead of
 * being returned, so the loop over the keys of a record carries on after one. Encode and
 * EncodeInto let the value write itself first and ask the writer about failure afterwards.
 */
#include "resourceModel/Record.h"

#include <limits>

#include "common/format/Formatter.h"

namespace plugin::resourceModel {

namespace {

// Integers arrive as signed or unsigned JSON numbers; a fraction or an
// exponent makes the value a float, which no integer field takes.
template <class Int>
bool ToInteger(const json::Value& value, Int& out) {
  // Taken first so that a value above the int64 range, such as 18446744073709551615, is compared
  // as uint64 and never passes through a signed type.
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    // For int32 the limit is 2147483647, so 2147483648 is refused instead of being cut down by the
    // cast below.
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
      // The sign must be tested before the cast: -1 would become 18446744073709551615, which a
      // uint64 field would accept as its maximum.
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

void FieldReader::TypeError(std::string_view key, std::string_view kind, std::string_view want) {
  SetError(Errorf("json: cannot unmarshal %s into field %s of type %s", kind, key, want));
}

Error FieldReader::NotAnObject(std::string_view kind) {
  return Errorf("json: cannot unmarshal %s into a record", kind);
}

void FieldReader::Read(std::string_view key, std::string_view raw, std::string& field) {
  const json::Value value = json::ParseRaw(raw);
  if (value.is_null()) {
    return;
  }
  if (!value.is_string()) {
    TypeError(key, json::KindName(value), "string");
    return;
  }
  field = value.get_ref<const std::string&>();
}

void FieldReader::Read(std::string_view key, std::string_view raw, bool& field) {
  const json::Value value = json::ParseRaw(raw);
  if (value.is_null()) {
    return;
  }
  if (!value.is_boolean()) {
    TypeError(key, json::KindName(value), "bool");
    return;
  }
  field = value.get<bool>();
}

void FieldReader::Read(std::string_view key, std::string_view raw, std::int32_t& field) {
  const json::Value value = json::ParseRaw(raw);
  // ToInteger writes to the field only on success, so null, a wrong kind and an out-of-range
  // number all leave it unchanged; the last two are recorded as errors.
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, json::KindName(value), "int32");
  }
}

void FieldReader::Read(std::string_view key, std::string_view raw, std::int64_t& field) {
  const json::Value value = json::ParseRaw(raw);
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, json::KindName(value), "int64");
  }
}

void FieldReader::Read(std::string_view key, std::string_view raw, std::uint32_t& field) {
  const json::Value value = json::ParseRaw(raw);
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, json::KindName(value), "uint32");
  }
}

void FieldReader::Read(std::string_view key, std::string_view raw, std::uint64_t& field) {
  const json::Value value = json::ParseRaw(raw);
  if (!value.is_null() && !ToInteger(value, field)) {
    TypeError(key, json::KindName(value), "uint64");
  }
}

void FieldReader::Read(std::string_view key, std::string_view raw, double& field) {
  const json::Value value = json::ParseRaw(raw);
  if (value.is_null()) {
    return;
  }
  // Integers pass as well: 3 is stored as 3.0, and beyond 2^53 the conversion may round.
  if (!value.is_number()) {
    TypeError(key, json::KindName(value), "float64");
    return;
  }
  field = value.get<double>();
}

void FieldReader::Read(std::string_view key, std::string_view raw, plugin::Time& field) {
  const json::Value value = json::ParseRaw(raw);
  if (value.is_null()) {
    return;
  }
  if (!value.is_string()) {
    TypeError(key, json::KindName(value), "time");
    return;
  }
  auto [parsed, err] = ParseRFC3339(value.get_ref<const std::string&>());
  if (err) {
    // The parser is not given the key, so its error is recorded as it came.
    SetError(err);
    return;
  }
  field = parsed;
}

void FieldReader::Read(std::string_view key, std::string_view raw, json::Value& field) {
  const json::Value value = json::ParseRaw(raw);
  if (value.is_null()) {
    // Unlike in the scalar overloads, null overwrites here and discards the map held before.
    field = json::Value();
    return;
  }
  json::MapDecodable map(field);
  // The decoder's own error is replaced by one that names the key.
  if (map.DecodeJson(value)) {
    TypeError(key, json::KindName(value), "map");
  }
}

Result<std::string> Encode(const json::Encodable& value, json::WriterOptions options) {
  std::string text;
  json::JsonWriter writer(text, options);
  value.EncodeJson(writer);
  if (writer.Failed()) {
    // Partly written text is dropped here, so a caller gets either complete JSON or none.
    return {"", MakeError(writer.Failure())};
  }
  return {std::move(text), nullptr};
}

Error EncodeInto(const json::Encodable& value, json::WriterOptions options, json::TextSink& sink) {
  std::string buffer;
  buffer.reserve(json::JsonWriter::kSpill * 2);
  json::JsonWriter writer(buffer, options, &sink);
  value.EncodeJson(writer);
  if (writer.Failed()) {
    return MakeError(writer.Failure());
  }
  // The tail still in the buffer goes out here, and only after the failure check above.
  writer.Flush();
  return nullptr;
}

}  // namespace plugin::resourceModel
