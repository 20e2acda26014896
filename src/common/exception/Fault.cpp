#include "common/exception/Fault.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <execinfo.h>

namespace plugin::exception {

Error FaultError(std::string_view where, const std::exception* fault) {
  std::string text = "fault in ";
  text += where;
  text += ": ";
  text += fault != nullptr ? fault->what() : "unknown exception";
  text += "\nstack:\n";
  void* frames[32];
  const int depth = ::backtrace(frames, 32);
  // Addresses only in a static, stripped program; addr2line on the
  // unstripped build turns them into positions.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, depth), &std::free);
  for (int i = 0; i < depth; ++i) {
    text += '\t';
    text += symbols ? symbols.get()[i] : "?";
    text += '\n';
  }
  return MakeError(std::move(text));
}

}  // namespace plugin::exception
