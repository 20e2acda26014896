#pragma once

// What the fuzz targets share: the input as text or bytes, the line parser
// run the way the collectors run it, and a file system holding one file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/pluginUtils/Stream.h"
#include "common/procParser/Parser.h"

namespace plugin::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> AsBytes(const std::uint8_t* data, std::size_t size) {
  return {data, size};
}

// The line parser over `text` with the collector's settings; empty data
// when it fails (a key field outside a line).
inline procParser::Data ParseLines(const procParser::Config& config, std::string_view text) {
  StringReader reader{std::string(text)};
  auto parser = procParser::ParserFactory().GetParser();
  auto [data, err] = parser->Parse(config, reader);
  if (err) {
    return {};
  }
  return std::move(data);
}

inline procParser::Config SeparatorConfig(std::string separator, int keyField = 0, bool ignoreEmpty = false) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.Separator = std::move(separator);
  config.KeyField = keyField;
  config.IgnoreNewLine = ignoreEmpty;
  return config;
}

inline procParser::Config KeyValueConfig(bool ignoreEmpty = false) {
  procParser::Config config;
  config.ParserMode = procParser::ModeKeyValue;
  config.IgnoreNewLine = ignoreEmpty;
  return config;
}

// A file system with one regular file, for readers that only take a path.
class OneFileSystem final : public env::FileSystem {
 public:
  OneFileSystem(std::string path, std::string content) : path_(std::move(path)), content_(std::move(content)) {}

  [[nodiscard]] Result<env::FileInfo> Stat(const std::string& path) const override { return Lstat(path); }
  [[nodiscard]] Result<env::FileInfo> Lstat(const std::string& path) const override {
    if (path != path_) {
      return {{}, MakeError("stat " + path + ": no such file or directory")};
    }
    env::FileInfo info;
    info.Size = static_cast<std::int64_t>(content_.size());
    info.Mode = 0100644;
    return {info, nullptr};
  }
  [[nodiscard]] Result<std::vector<std::string>> ListDirectory(const std::string& path) const override {
    return {{}, MakeError("open " + path + ": not a directory")};
  }
  [[nodiscard]] Result<std::string> ReadLink(const std::string& path) const override {
    return {{}, MakeError("readlink " + path + ": invalid argument")};
  }
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenFile(const std::string& path) const override {
    if (path != path_) {
      return {nullptr, MakeError("open " + path + ": no such file or directory")};
    }
    return {std::make_unique<StringReader>(content_), nullptr};
  }
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenUntrustedFile(const std::string& path,
                                                                  std::int64_t /*maxSize*/) const override {
    return OpenFile(path);
  }

 private:
  std::string path_;
  std::string content_;
};

}  // namespace plugin::fuzz
