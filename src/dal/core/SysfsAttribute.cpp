#include "dal/core/SysfsAttribute.h"

#include <array>
#include <cstdint>

#include "common/text/Text.h"

namespace plugin::dal::core {

std::optional<std::string> ReadSysfsAttribute(const env::FileSystem& files, const std::string& path) {
  // sysfs gives every attribute the size of a page; a larger file is none.
  auto [info, statErr] = files.Stat(path);
  if (statErr || !info.IsRegular() || info.Size > static_cast<std::int64_t>(kMaxAttributeSize)) {
    return std::nullopt;
  }
  auto [reader, openErr] = files.OpenFile(path);
  if (openErr) {
    return std::nullopt;
  }
  // One byte more than an attribute holds tells a file that grew since.
  std::array<char, kMaxAttributeSize + 1> content{};
  std::size_t filled = 0;
  while (filled < content.size()) {
    auto [n, err] = reader->Read(content.data() + filled, content.size() - filled);
    if (err) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    filled += n;
  }
  if (filled > kMaxAttributeSize) {
    return std::nullopt;
  }
  const std::string_view value = text::TrimSpace(std::string_view(content.data(), filled));
  if (value.empty()) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace plugin::dal::core
