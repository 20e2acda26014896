/*
 * Reads one device's udev record whole and turns its property lines into a map, passing over lines
 * with other tags; a failed read gives an empty map and the error.
 */
#include "dal/core/UdevDatabase.h"

#include "common/text/Assignment.h"
#include "common/text/Lexer.h"

namespace plugin::dal::core {

namespace {

constexpr std::string_view kUdevData = "/run/udev/data/";
constexpr std::string_view kPropertyTag = "E:";

}  // namespace

UdevProperties ParseUdevProperties(std::string_view record) {
  UdevProperties properties;
  text::Lexer lexer(record);
  while (!lexer.IsEof()) {
    const std::string_view line = lexer.ConsumeLine();
    if (!line.starts_with(kPropertyTag)) {
      continue;
    }
    // From "E:ID_BUS=usb" the split gets "ID_BUS=usb", which stores usb under ID_BUS; a line it
    // cannot split is dropped without an error.
    if (const auto assignment = text::SplitAssignment(line.substr(kPropertyTag.size()))) {
      properties.insert_or_assign(std::string(assignment->key), std::string(assignment->value));
    }
  }
  return properties;
}

Result<UdevProperties> ReadUdevProperties(const env::FileSystem& files, std::string_view id) {
  auto [record, err] = files.ReadFile(std::string(kUdevData) + std::string(id));
  if (err) {
    return {{}, err};
  }
  return {ParseUdevProperties(record), nullptr};
}

}  // namespace plugin::dal::core
