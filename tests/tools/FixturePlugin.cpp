// The plugin, whole, over a fixture machine instead of the machine it runs
// on: files come from a fixture tree, and commands either fail as on a
// machine without tools ("files") or run on this machine ("tools"). It
// reads one request on standard input and answers on standard output, with
// the plugin's own command line after the first two arguments:
//
//   fixture_plugin <machine root> files|tools <configuration> <log>
//
// Two builds of it, run side by side over the same machines, show whether a
// change kept every answer, status file and log line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/env/Env.h"
#include "common/env/FileSystem.h"
#include "common/procParser/Parser.h"
#include "common/runtime/logger/Logger.h"
#include "main/App.h"
#include "support/FakeEnv.h"
#include "support/FakeMachine.h"

namespace {

using plugin::dal::core::MachineContext;

std::shared_ptr<const MachineContext> FixtureMachine(const std::string& root, bool realTools) {
  auto machine = std::make_shared<MachineContext>();
  machine->Files = std::make_shared<plugin::env::RootedFileSystem>(root, plugin::env::GetFileSystem());
  if (realTools) {
    machine->Env = std::make_shared<plugin::env::FactoryEnvImpl>(machine->Files);
  } else {
    machine->Env = std::make_shared<testsupport::FakeEnv>(machine->Files);
  }
  machine->Parser = plugin::procParser::ParserFactory().GetParser();
  machine->DetectHypervisor = &testsupport::NoHypervisor;
  machine->Log = plugin::logger::Get();
  return machine;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[2]) != "files" && std::string(argv[2]) != "tools")) {
    std::cerr << "usage: fixture_plugin <machine root> files|tools <configuration> <log>\n";
    return 2;
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  const std::string root = argv[1];
  const bool realTools = std::string(argv[2]) == "tools";
  const std::vector<std::string> args = {argv[0], argv[3], argv[4]};
  const int status = plugin::main::RunProgram(args, [&] { return FixtureMachine(root, realTools); });
  if (plugin::main::FinishProcess()) {
    (void)std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
