#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/exception/Error.h"

namespace plugin::exception {

// A fault caught at a boundary: what it said and where the stack was.
struct FaultInfo {
  std::string description;
  std::string stack;  // one frame per line
};

// Describes the exception being handled; call it from inside a catch block.
[[nodiscard]] FaultInfo DescribeFault(const std::exception* fault);

// Runs `body`; any C++ exception escaping it is caught and described.
template <class F>
[[nodiscard]] std::optional<FaultInfo> CaptureFault(F&& body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& fault) {
    return DescribeFault(&fault);
  } catch (...) {
    return DescribeFault(nullptr);
  }
}

// An error holding a fault's text and stack: "fault in <where>: <text>".
[[nodiscard]] Error FaultError(std::string_view where, const FaultInfo& fault);

// Runs `body`, turning any C++ exception escaping it into a fault error.
template <class F>
[[nodiscard]] Error CatchFault(std::string_view where, F&& body) {
  if (auto fault = CaptureFault(std::forward<F>(body))) {
    return FaultError(where, *fault);
  }
  return nullptr;
}

}  // namespace plugin::exception
