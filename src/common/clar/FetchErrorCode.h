#pragma once

#include <string_view>

namespace plugin::clar {

// The error code of log entries about data that could not be collected.
inline constexpr std::string_view kFetchErrorCode = "Unable to fetch Data";

}  // namespace plugin::clar
