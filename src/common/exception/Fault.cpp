#include "common/exception/Fault.h"

#include <cstdlib>
#include <memory>

#include <execinfo.h>

namespace plugin::exception {

FaultInfo DescribeFault(const std::exception* fault) {
  FaultInfo info;
  info.description = fault != nullptr ? fault->what() : "unknown exception";
  void* frames[32];
  const int depth = ::backtrace(frames, 32);
  // Addresses only in a static, stripped program; addr2line on the
  // unstripped build turns them into positions.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, depth), &std::free);
  for (int i = 0; i < depth; ++i) {
    info.stack += symbols ? symbols.get()[i] : "?";
    info.stack += '\n';
  }
  return info;
}

Error FaultError(std::string_view where, const FaultInfo& fault) {
  std::string text = "fault in ";
  text += where;
  text += ": ";
  text += fault.description;
  text += "\nstack:\n";
  text += fault.stack;
  return MakeError(std::move(text));
}

}  // namespace plugin::exception
