#include "common/json/SerializerJSON.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exception/Exception.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/PluginFile.h"
#include "common/sys/FileDescriptor.h"

namespace plugin::json {

namespace {

using exception::New;

// A write killed between creating its temporary file and renaming it
// leaves the temporary behind; the next write of the same file removes
// those older than this, which no live write can still be using.
constexpr std::int64_t kStaleTemporarySeconds = 60;
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kTemporaryRandomLength = 6;  // the XXXXXX of mkstemp

void RemoveStaleTemporaries(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + std::string(kTemporaryInfix);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const std::int64_t now = ::time(nullptr);
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryRandomLength) {
      continue;
    }
    const std::string path = folder + "/" + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (now - static_cast<std::int64_t>(info.st_mtime) > kStaleTemporarySeconds) {
      // Best effort: one that cannot go now goes on a later write.
      (void)::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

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
    // A link planted where others can write is not followed: the write
    // would replace whatever file it points to.
    auto [target, linkErr] = ResolveTrustedLinks(path);
    if (linkErr) {
      return New(std::string(kErrJSONFileCreateError), linkErr);
    }
    RemoveStaleTemporaries(target);
    mode_t mode = 0;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
      mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    std::string temporary = target + std::string(kTemporaryInfix) + std::string(kTemporaryRandomLength, 'X');
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
      return New(std::string(kErrJSONFileCreateError), SystemError("create " + target, errno));
    }
    auto fail = [&](std::string_view code, Error cause) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return New(std::string(code), std::move(cause));
    };
    if (::fchmod(fd, mode) != 0) {
      return fail(kErrJSONFileCreateError, SystemError("chmod " + temporary, errno));
    }
    if (exists) {
      // Keep the owner too where we may (running as root); failure is harmless.
      (void)::fchown(fd, existing.st_uid, existing.st_gid);
    }
    if (Error err = sys::WriteAll(fd, text)) {
      return fail(kErrJSONFailedToSerialize, err);
    }
    if (::fsync(fd) != 0) {
      return fail(kErrJSONFailedToSerialize, SystemError("sync " + temporary, errno));
    }
    if (::close(fd) != 0) {
      ::unlink(temporary.c_str());
      return New(std::string(kErrJSONFailedToSerialize), SystemError("close " + temporary, errno));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      const int renameErrno = errno;
      ::unlink(temporary.c_str());
      return New(std::string(kErrJSONFileCreateError), SystemError("rename " + target, renameErrno));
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
    if (target == nullptr) {
      return New(std::string(kJSONNotAPointerOrNil));
    }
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
  if (!map_.is_object()) {
    map_ = Value::object();
  }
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
