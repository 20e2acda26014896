#pragma once

#include <string_view>

namespace plugin::model {

// The producer named in every inventory answer.
inline constexpr std::string_view kCreatedBy = "/agent/plugin/asset";

}  // namespace plugin::model
