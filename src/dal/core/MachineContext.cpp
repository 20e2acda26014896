#include "dal/core/MachineContext.h"

#include <cstdlib>

#include "common/clar/TransactionId.h"
#include "common/runtime/logger/Logger.h"

namespace plugin::dal::core {

namespace {

cpufeatures::HypervisorInfo ProcessorReport() {
  return cpufeatures::DetectHypervisor();
}

}  // namespace

HostRoots HostRootsFromEnvironment() {
  HostRoots roots;
  // Read before any worker starts; nothing sets these at run time.
  // NOLINTBEGIN(concurrency-mt-unsafe)
  if (const char* proc = std::getenv("HOST_PROC"); proc != nullptr && *proc != '\0') {
    roots.Proc = proc;
  }
  if (const char* sys = std::getenv("HOST_SYS"); sys != nullptr && *sys != '\0') {
    roots.Sys = sys;
  }
  // NOLINTEND(concurrency-mt-unsafe)
  return roots;
}

std::shared_ptr<const MachineContext> LocalMachine() {
  auto machine = std::make_shared<MachineContext>();
  // A file cut short is read as failed; the log says which and why.
  machine->Files = std::make_shared<env::LocalFileSystem>([log = logger::Get()](const std::string& path) {
    log->Error(clar::CurrentTransactionID(), "file read cut", "%s: more than %d bytes, reading stopped there", path,
               env::kMaxFileRead);
  });
  // A command that printed too much is stopped and read as failed, and the
  // log says so; any other failed command is left to its collector, with a
  // trace at the debug level.
  machine->Env = std::make_shared<env::FactoryEnvImpl>(
      machine->Files, [log = logger::Get()](const std::string& command, const Error& failure, bool cut) {
        if (cut) {
          log->Error(clar::CurrentTransactionID(), "ErrExecuteCommandFailed",
                     "%s: output passed %d bytes, the command was stopped and its output dropped", command,
                     env::kMaxCommandOutput);
        } else {
          log->Debug(clar::CurrentTransactionID(), "command failed: %s: %v", command, failure);
        }
      });
  machine->Parser = procParser::ParserFactory().GetParser();
  machine->DetectHypervisor = &ProcessorReport;
  machine->Log = logger::Get();
  machine->CpuRoots = HostRootsFromEnvironment();
  machine->Interfaces = env::GetNetInterfaces();
  return machine;
}

}  // namespace plugin::dal::core
