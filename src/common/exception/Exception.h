#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "common/exception/Error.h"

namespace plugin::exception {

// The call stack at the point an exception was made: at most 32 return
// addresses, the first being the function that made the exception.
struct CallStack {
  static constexpr std::size_t kMaxDepth = 32;
  std::array<void*, kMaxDepth> frames{};
  std::size_t depth = 0;

  // Captures the stack of the caller, skipping `skip` frames of our own.
  static CallStack Capture(std::size_t skip);
};

// One resolved stack position. Unresolvable ones have function and file
// "unknown" and line 0.
struct StackPosition {
  std::string function;
  std::string file;
  int line = 0;
};
[[nodiscard]] StackPosition Resolve(void* address);

// A coded error with an optional inner error and the stack at creation.
// Its short text is the code.
class Exception final : public ErrorObject {
 public:
  Exception(std::string code, Error inner, CallStack callers);

  [[nodiscard]] std::string Text() const override { return errorCode_; }
  [[nodiscard]] std::string Format(ErrorVerb verb) const override;

  [[nodiscard]] const std::string& GetErrorCode() const { return errorCode_; }
  [[nodiscard]] const Error& GetInnerError() const { return inner_; }
  [[nodiscard]] const std::map<std::string, std::string>& GetData() const { return data_; }
  [[nodiscard]] const CallStack& Callers() const { return callers_; }

 private:
  std::string errorCode_;
  Error inner_;
  CallStack callers_;
  std::map<std::string, std::string> data_;  // never filled by this program
};

// Makes an exception with the given code wrapping `inner` (may be empty),
// capturing the caller's stack.
[[nodiscard]] Error New(std::string code, Error inner = nullptr);

// The code of an error: an exception's code, any other error's text.
[[nodiscard]] std::string CodeOf(const Error& err);

}  // namespace plugin::exception
