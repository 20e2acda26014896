#pragma once

// The two JSON forms of inventory records the handlers produce: the body of
// an answer and the checksum that tells whether an answer changed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/exception/Error.h"
#include "common/json/SerializerJSON.h"
#include "common/pluginUtils/Stream.h"
#include "resourceModel/Record.h"

namespace plugin::msgl {

// The body form of all inventory answers: indented by three blanks, <, >
// and & left as they are, a line end after the value. Fails with the
// encoder's error when some value has no JSON form.
[[nodiscard]] Result<std::string> MarshalJSON(const json::Encodable& value);

// The MD5 of the compact JSON form (<, > and & escaped) as 32 lower-case
// hexadecimal digits; empty when the value has no JSON form.
[[nodiscard]] std::string GetMD5OnData(const json::Encodable& value);

// An answer body in the body form of MarshalJSON, encoded as it is sent:
// it keeps the record and writes the text straight into the response
// stream, so a large answer is never held whole. Reading it (for whoever
// needs the bytes themselves) encodes it into memory once.
class JsonBody final : public Reader, public WriterTo {
 public:
  // Fails with the encoder's error when some value has no JSON form, found
  // by encoding the record once without keeping the text.
  [[nodiscard]] static Result<std::shared_ptr<JsonBody>> Make(std::shared_ptr<const json::Encodable> value);

  [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t size) override;
  [[nodiscard]] Error WriteTo(Writer& writer) override;

 private:
  explicit JsonBody(std::shared_ptr<const json::Encodable> value) : value_(std::move(value)) {}

  std::shared_ptr<const json::Encodable> value_;
  std::unique_ptr<StringReader> text_;  // once read
};

// Lists are encoded as one JSON array ([] when empty; null when an optional
// list is absent).
template <class T>
[[nodiscard]] Result<std::string> MarshalJSON(const std::vector<T>& list) {
  return MarshalJSON(resourceModel::ListOf<T>(list));
}
template <class T>
[[nodiscard]] Result<std::string> MarshalJSON(const std::optional<std::vector<T>>& list) {
  return MarshalJSON(resourceModel::ListOf<T>(list));
}
template <class T>
[[nodiscard]] std::string GetMD5OnData(const std::vector<T>& list) {
  return GetMD5OnData(resourceModel::ListOf<T>(list));
}
template <class T>
[[nodiscard]] std::string GetMD5OnData(const std::optional<std::vector<T>>& list) {
  return GetMD5OnData(resourceModel::ListOf<T>(list));
}

}  // namespace plugin::msgl
