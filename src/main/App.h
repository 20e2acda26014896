#pragma once

#include <string>
#include <vector>

#include "dal/core/MachineContext.h"

namespace plugin::main {

// The program's entry: works out the paths, creates the process logger,
// runs the command line and handles the one request. Returns the exit
// status. The shipped program reads the machine it runs on; only a test
// program hands another `machine` (a fixture tree).
[[nodiscard]] int RunProgram(const std::vector<std::string>& args,
                             const dal::core::MachineSource& machine = &dal::core::LocalMachine);

// Ends the commands still running and closes the log. True when workers of
// timed-out calls are still running, so the process must leave at once.
[[nodiscard]] bool FinishProcess();

}  // namespace plugin::main
