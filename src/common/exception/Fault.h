#pragma once

#include <exception>
#include <string_view>

#include "common/exception/Error.h"

namespace plugin::exception {

// Turns a fault caught at a boundary (a worker, a service operation, a
// handler) into an error holding the fault's text and the stack where it
// was caught. Call it from inside the catch block.
[[nodiscard]] Error FaultError(std::string_view where, const std::exception* fault);

// Runs `body`, turning any C++ exception escaping it into a fault error.
template <class F>
[[nodiscard]] Error CatchFault(std::string_view where, F&& body) {
  try {
    body();
    return nullptr;
  } catch (const std::exception& fault) {
    return FaultError(where, &fault);
  } catch (...) {
    return FaultError(where, nullptr);
  }
}

}  // namespace plugin::exception
