#pragma once

#include <string_view>

#include "common/clar/Codes.h"

namespace plugin::model {

using clar::kFetchErrorCode;
// The producer named in every inventory answer.
inline constexpr std::string_view kCreatedBy = "/agent/plugin/asset";

}  // namespace plugin::model
