#pragma once

// JSON to and from files, streams and texts, failing with fixed codes.

#include <memory>
#include <string>
#include <string_view>

#include "common/exception/Error.h"
#include "common/json/JsonValue.h"
#include "common/json/JsonWriter.h"
#include "common/pluginUtils/Stream.h"

namespace plugin::json {

// Error codes of the JSON service.
inline constexpr std::string_view kJSONEmptyFilePath = "JSONEmptyFilePath";
inline constexpr std::string_view kJSONBlankString = "JSONBlankString";
inline constexpr std::string_view kJSONFileNotFound = "JSONFileNotFound";
inline constexpr std::string_view kJSONFilePermissionDenied = "JSONFilePermissionDenied";
inline constexpr std::string_view kJSONInvalidFilePathOrUnableToRead = "JSONInvalidFilePathOrUnableToRead";
inline constexpr std::string_view kJSONNotAPointerOrNil = "JSONNotAPointerOrNil";
inline constexpr std::string_view kJSONInvalidStream = "JSONInvalidStream";
inline constexpr std::string_view kJSONFailedToDeserialize = "JSONFailedToDeserialize";
inline constexpr std::string_view kErrJSONFileCreateError = "ErrJSONFileCreateError";
inline constexpr std::string_view kErrJSONFailedToSerialize = "ErrJSONFailedToSerialize";
inline constexpr std::string_view kErrFlushData = "ErrFlushData";

// Something that writes itself as one JSON value.
class Encodable {
 public:
  virtual ~Encodable() = default;
  virtual void EncodeJson(JsonWriter& writer) const = 0;
};

// Something that reads itself from a parsed JSON value; a type error leaves
// the affected fields as they were and is returned.
class Decodable {
 public:
  virtual ~Decodable() = default;
  [[nodiscard]] virtual Error DecodeJson(const Value& value) = 0;
  // The same with the text the value was parsed from, for readers that need
  // what a parsed value does not keep (key order, repeated keys, raw text).
  [[nodiscard]] virtual Error DecodeJsonText(const Value& value, std::string_view /*text*/) {
    return DecodeJson(value);
  }
};

// Adapters for the generic value form (maps of any JSON value).
class ValueEncodable final : public Encodable {
 public:
  explicit ValueEncodable(const Value& value) : value_(value) {}
  void EncodeJson(JsonWriter& writer) const override { writer.Value(value_); }

 private:
  const Value& value_;
};

// Decodes into a generic map: the input must be an object (or null, which
// leaves the map as it is); numbers become doubles.
class MapDecodable final : public Decodable {
 public:
  explicit MapDecodable(Value& map) : map_(map) {}
  [[nodiscard]] Error DecodeJson(const Value& value) override;

 private:
  Value& map_;
};

class SerializerJSON {
 public:
  virtual ~SerializerJSON() = default;
  // Writes the indented JSON form, ended by a line feed, to `writer`.
  [[nodiscard]] virtual Error Write(Writer& writer, const Encodable& value) = 0;
  [[nodiscard]] virtual Result<std::string> WriteByteStream(const Encodable& value) = 0;
  // Replaces the file with the JSON form through ReplacePluginFile, so the
  // file is never left truncated. A failure to put the new file in place
  // (an untrusted link among them) is "ErrJSONFileCreateError", one to
  // write it "ErrJSONFailedToSerialize".
  [[nodiscard]] virtual Error WriteFile(const std::string& path, const Encodable& value) = 0;
};

class DeserializerJSON {
 public:
  virtual ~DeserializerJSON() = default;
  // Reads only a regular file of at most kMaxPluginFileSize bytes; anything
  // else is unreadable ("JSONInvalidFilePathOrUnableToRead").
  [[nodiscard]] virtual Error ReadFile(Decodable* target, const std::string& path) = 0;
  [[nodiscard]] virtual Error ReadString(Decodable* target, std::string_view text) = 0;
};

[[nodiscard]] std::unique_ptr<SerializerJSON> GetSerializerJSON();
[[nodiscard]] std::unique_ptr<DeserializerJSON> GetDeserializerJSON();

// For a file error: whether it is "does not exist" or "permission denied",
// and the matching code.
struct OsErrorCode {
  bool known = false;
  std::string code;
};
[[nodiscard]] OsErrorCode GetOsErrorMessage(const Error& err);

// The JSON form used by the files: indented by three blanks, <, > and &
// escaped, a line end after the value. Fails on values that have no JSON
// form (a number that is not finite), and on a text longer than `maxSize`
// bytes when that is not 0 (giving up there).
[[nodiscard]] Result<std::string> EncodeIndented(const Encodable& value, std::size_t maxSize = 0);

}  // namespace plugin::json
