#pragma once

#include <string>
#include <vector>

namespace plugin::main {

// The program's entry: works out the paths, creates the process logger,
// runs the command line and handles the one request. Returns the exit status.
[[nodiscard]] int RunProgram(const std::vector<std::string>& args);

// Ends the commands still running and closes the log. True when workers of
// timed-out calls are still running, so the process must leave at once.
[[nodiscard]] bool FinishProcess();

}  // namespace plugin::main
