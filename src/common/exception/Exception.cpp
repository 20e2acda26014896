/*
 * Makes coded errors that remember where they were created and renders them as text. New puts the
 * code, the inner error and the captured stack into one shared object behind an Error handle.
 * Format later prints as much of that as the verb asks for, and raw addresses go through Resolve
 * only at that point.
 */
#include "common/exception/Exception.h"

#include <algorithm>
#include <cstdio>

#include <execinfo.h>

namespace plugin::exception {

CallStack CallStack::Capture(std::size_t skip) {
  // Eight spare slots let Capture and up to seven skipped frames be dropped while still leaving 32
  // to keep.
  std::array<void*, kMaxDepth + 8> raw{};
  const int got = ::backtrace(raw.data(), static_cast<int>(raw.size()));
  CallStack stack;
  const std::size_t total = got > 0 ? static_cast<std::size_t>(got) : 0;
  // New passes skip 1, so of 10 captured frames first is 2 and 8 are kept. The min stops total -
  // first from wrapping around on a stack shorter than the skip.
  const std::size_t first = std::min(total, skip + 1);  // +1: Capture itself
  stack.depth = std::min(kMaxDepth, total - first);
  std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(first), stack.depth, stack.frames.begin());
  return stack;
}

StackPosition Resolve(void* address) {
  // The shipped program is static and stripped, so there is no symbol table
  // to consult at run time; positions print as unknown there.
  (void)address;
  return StackPosition{"unknown", "unknown", 0};
}

namespace {

void AppendPosition(std::string& out, void* address) {
  const StackPosition pos = Resolve(address);
  out += "\t\t";
  out += pos.function;
  out += "\n\t";
  out += pos.file;
  out += ':';
  out += std::to_string(pos.line);
  out += '\n';
}

void AppendData(std::string& out, const std::map<std::string, std::string>& data) {
  out += "\tdata-map[";
  bool first = true;
  for (const auto& [key, value] : data) {
    if (!first) {
      out += ' ';
    }
    first = false;
    out += key;
    out += ':';
    out += value;
  }
  out += "]\n";
}

}  // namespace

Exception::Exception(std::string code, Error inner, CallStack callers)
    // NOLINTNEXTLINE(bugprone-throw-keyword-missing): a member is built here, not an exception to throw.
    : errorCode_(std::move(code)), inner_(std::move(inner)), callers_(callers) {}

std::string Exception::Format(ErrorVerb verb) const {
  std::string out = errorCode_;
  out += '\n';
  if (verb == ErrorVerb::String) {
    return out;
  }
  if (!data_.empty()) {
    AppendData(out, data_);
  }
  // Value shows at most the first kept position, Detailed shows them all. The inner error gets the
  // same verb, so a chain prints in one style.
  const std::size_t positions = verb == ErrorVerb::Detailed ? callers_.depth : std::min<std::size_t>(1, callers_.depth);
  for (std::size_t i = 0; i < positions; ++i) {
    AppendPosition(out, callers_.frames[i]);
  }
  if (inner_) {
    out += inner_.Format(verb);
    out += '\n';
  }
  return out;
}

Error New(std::string code, Error inner) {
  return Error(std::make_shared<Exception>(std::move(code), std::move(inner), CallStack::Capture(1)));
}

std::string CodeOf(const Error& err) {
  if (const auto* ex = err.As<Exception>()) {
    return ex->GetErrorCode();
  }
  return err.Text();
}

}  // namespace plugin::exception
