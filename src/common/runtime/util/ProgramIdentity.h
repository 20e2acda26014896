#pragma once

// Who this process is: the program's name and directory as it was started,
// and the machine's host name. Records, log files and the default logger are
// named after them.

#include <string>
#include <string_view>

#include "common/exception/Error.h"

namespace plugin::runtime {

// Records the path the process was started with (argv[0]); main calls this
// first. Without it the first element of /proc/self/cmdline is used.
void SetProgramPath(std::string argv0);

// The last element of the program path ("collector" for /opt/x/collector).
[[nodiscard]] std::string ProgramName();
// The directory part of the program path as given, not made absolute
// ("/opt/x", "bin" for ./bin/collector, "." when there is none).
[[nodiscard]] std::string ProgramDir();
// ProgramDir made absolute against the working directory and cleaned: the
// one place the program's folder is worked out.
[[nodiscard]] Result<std::string> AbsoluteProgramDir();

// The host name, read once and kept after the first success; `fallback`
// when it cannot be read (and then nothing is kept, so a later call tries
// again).
[[nodiscard]] std::string Hostname(std::string_view fallback);

// Path helpers with the rules the two names above follow: BaseName ignores
// trailing slashes ("." for an empty path); DirName is the cleaned part
// before the last slash ("." when there is none).
[[nodiscard]] std::string BaseName(std::string_view path);
[[nodiscard]] std::string DirName(std::string_view path);

}  // namespace plugin::runtime
