#pragma once

// One sysfs attribute: a small text file a driver formats on each read
// (a device's vendor id, its serial, a link speed). Device collectors read
// every attribute through here, so that none of them opens a FIFO or a
// folder planted where an attribute is expected, or reads on and on from a
// file that is no attribute at all.

#include <cstddef>
#include <optional>
#include <string>

#include "common/env/FileSystem.h"

namespace plugin::dal::core {

// The kernel formats an attribute into one page.
inline constexpr std::size_t kMaxAttributeSize = 4096;

// The attribute's value without white space at either end. Nothing when
// the path is missing or unreadable, is not a regular file once links are
// followed (checked before it is opened, which never waits), holds more
// than kMaxAttributeSize bytes, or holds only white space: an attribute
// that a device or driver does not provide is simply absent.
[[nodiscard]] std::optional<std::string> ReadSysfsAttribute(const env::FileSystem& files, const std::string& path);

}  // namespace plugin::dal::core
