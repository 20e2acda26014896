#pragma once

#include <string_view>

namespace plugin::model {

// The error code of log entries about data that could not be collected.
inline constexpr std::string_view kFetchErrorCode = "Unable to fetch Data";
// The producer named in every inventory answer.
inline constexpr std::string_view kCreatedBy = "/agent/plugin/asset";

}  // namespace plugin::model
