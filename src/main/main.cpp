#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/App.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process mid-answer: writes
  // then fail with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  const int status = plugin::main::RunProgram(args);
  if (plugin::main::FinishProcess()) {
    // Workers of timed-out collectors may still be running: leave without
    // running static destructors under them.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
