#include "dal/core/MachineContext.h"

#include "common/runtime/logger/Logger.h"

namespace plugin::dal::core {

namespace {

cpufeatures::HypervisorInfo ProcessorReport() {
  return cpufeatures::DetectHypervisor();
}

}  // namespace

std::shared_ptr<const MachineContext> LocalMachine() {
  auto machine = std::make_shared<MachineContext>();
  machine->Files = env::GetFileSystem();
  machine->Env = std::make_shared<env::FactoryEnvImpl>(machine->Files);
  machine->Parser = procParser::ParserFactory().GetParser();
  machine->DetectHypervisor = &ProcessorReport;
  machine->Log = logger::Get();
  machine->Interfaces = env::GetNetInterfaces();
  return machine;
}

}  // namespace plugin::dal::core
