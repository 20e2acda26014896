#include <csignal>
#include <string>
#include <vector>

#include "main/App.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process mid-answer: writes
  // then fail with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return plugin::main::RunProgram(args);
}
