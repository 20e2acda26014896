#pragma once

// udev's database: one record per device under /run/udev/data, named by
// the device's kind and id ("b8:0" for the block device 8:0, "n2" for the
// network interface of index 2). Collectors read the properties udev found
// (vendor and model names, serial numbers) from it rather than probing the
// devices themselves.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"

namespace plugin::dal::core {

using UdevProperties = std::map<std::string, std::string, std::less<>>;

// The properties ("E:KEY=value" lines) of a record, keys and values trimmed
// of white space; a later line for a key replaces an earlier one.
[[nodiscard]] UdevProperties ParseUdevProperties(std::string_view record);

// The properties of the record `id` ("b8:0", "n2").
[[nodiscard]] Result<UdevProperties> ReadUdevProperties(const env::FileSystem& files, std::string_view id);

}  // namespace plugin::dal::core
