/*
 * Turns values into indented JSON text and back, and reports failures of the two service classes
 * under fixed codes, with the underlying error attached where there is one. The three writing
 * calls go through EncodeIndented, which builds the complete text in memory before a stream or
 * file gets any of it. The two reading calls meet in Decode, which checks the target and the start
 * of the text, parses, and lets the target take what it needs. The service classes hold no state,
 * so no call depends on an earlier one.
 */
#include "common/json/SerializerJSON.h"

#include <cerrno>

#include "common/exception/Exception.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/PluginFile.h"

namespace plugin::json {

namespace {

using exception::New;

class SerializerJSONImpl final : public SerializerJSON {
 public:
  Error Write(Writer& writer, const Encodable& value) override {
    auto [text, err] = EncodeIndented(value);
    if (err) {
      return New(std::string(kErrJSONFailedToSerialize), err);
    }
    if (Error writeErr = writer.Write(text)) {
      return New(std::string(kErrJSONFailedToSerialize), writeErr);
    }
    return nullptr;
  }

  Result<std::string> WriteByteStream(const Encodable& value) override {
    auto [text, err] = EncodeIndented(value);
    if (err) {
      return {"", New(std::string(kErrJSONFailedToSerialize), err)};
    }
    return {std::move(text), nullptr};
  }

  Error WriteFile(const std::string& path, const Encodable& value) override {
    if (path.empty()) {
      return New(std::string(kJSONEmptyFilePath));
    }
    // The whole text is made before the file is touched, so a value that
    // cannot be written leaves the old file as it was.
    auto [text, encodeErr] = EncodeIndented(value);
    if (encodeErr) {
      return New(std::string(kErrJSONFailedToSerialize), encodeErr);
    }
    auto [failed, err] = ReplacePluginFile(path, text);
    if (err) {
      return New(std::string(failed == ReplaceFailure::Write ? kErrJSONFailedToSerialize : kErrJSONFileCreateError),
                 err);
    }
    return nullptr;
  }
};

class DeserializerJSONImpl final : public DeserializerJSON {
 public:
  Error ReadFile(Decodable* target, const std::string& path) override {
    if (path.empty()) {
      return New(std::string(kJSONEmptyFilePath));
    }
    // Only a regular file of sane size: a FIFO or a device planted here
    // must not block or flood the plugin.
    auto [text, err] = ReadPluginFile(path);
    if (err) {
      // A missing file and a denied permission have codes of their own; other read failures share
      // the general one.
      const OsErrorCode os = GetOsErrorMessage(err);
      return New(os.known ? os.code : std::string(kJSONInvalidFilePathOrUnableToRead), err);
    }
    return Decode(target, text);
  }

  Error ReadString(Decodable* target, std::string_view text) override {
    if (text.empty()) {
      return New(std::string(kJSONBlankString));
    }
    return Decode(target, text);
  }

 private:
  static Error Decode(Decodable* target, std::string_view text) {
    // ReadFile gets here only after reading, so with a null target and an unreadable path the
    // file's code is the one returned.
    if (target == nullptr) {
      return New(std::string(kJSONNotAPointerOrNil));
    }
    // Blank text, or text that starts with a closing bracket, gets the stream code instead of the
    // parse code: "  ]" gives first = 2 and stops here.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] == ']' || text[first] == '}') {
      return New(std::string(kJSONInvalidStream));
    }
    auto [value, parseErr] = ParseFirst(text);
    if (parseErr) {
      return New(std::string(kJSONFailedToDeserialize), parseErr);
    }
    if (Error err = target->DecodeJsonText(value, FirstValue(text))) {
      return New(std::string(kJSONFailedToDeserialize), err);
    }
    return nullptr;
  }
};

}  // namespace

Error MapDecodable::DecodeJson(const Value& value) {
  if (value.is_null()) {
    return nullptr;
  }
  if (!value.is_object()) {
    return Errorf("json: cannot unmarshal %s into value of type map[string]interface {}", KindName(value));
  }
  // Done after the type checks, so input of the wrong kind leaves the caller's map untouched.
  if (!map_.is_object()) {
    map_ = Value::object();
  }
  // Merges instead of replacing: {"b":2} read into {"a":1} keeps both keys, and a key found in
  // both takes the new value. The input is const, so numbers are converted in a copy.
  for (const auto& [key, item] : value.items()) {
    Value copy = item;
    NumbersToDouble(copy);
    map_[key] = std::move(copy);
  }
  return nullptr;
}

Result<std::string> EncodeIndented(const Encodable& value, std::size_t maxSize) {
  std::string text;
  JsonWriter writer(text, WriterOptions{true, "   ", maxSize});
  value.EncodeJson(writer);
  // Measures the finished text once more, counting the line feed still to be added. With maxSize
  // 10, 9 bytes pass (9 + 1 = 10) and 10 bytes fail.
  if (!writer.Failed() && maxSize != 0 && text.size() + 1 > maxSize) {
    writer.Fail("JSON text longer than " + std::to_string(maxSize) + " bytes");
  }
  if (writer.Failed()) {
    return {"", MakeError(writer.Failure())};
  }
  text += '\n';
  return {std::move(text), nullptr};
}

OsErrorCode GetOsErrorMessage(const Error& err) {
  switch (err.Errno()) {
    case ENOENT: return {true, std::string(kJSONFileNotFound)};
    case EACCES:
    case EPERM: return {true, std::string(kJSONFilePermissionDenied)};
    default: return {};
  }
}

std::unique_ptr<SerializerJSON> GetSerializerJSON() {
  return std::make_unique<SerializerJSONImpl>();
}
std::unique_ptr<DeserializerJSON> GetDeserializerJSON() {
  return std::make_unique<DeserializerJSONImpl>();
}

}  // namespace plugin::json
