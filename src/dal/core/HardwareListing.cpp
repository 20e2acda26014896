#include "dal/core/HardwareListing.h"

#include "common/pluginUtils/Stream.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::core {

namespace {

constexpr const char* kLister = "lshw";

std::string Joined(const std::vector<std::string>& classes) {
  std::string joined;
  for (const std::string& name : classes) {
    if (!joined.empty()) {
      joined += ',';
    }
    joined += name;
  }
  return joined;
}

}  // namespace

Result<std::string> ListerClassOutput(const MachineContext& machine, const std::vector<std::string>& classes,
                                      std::chrono::milliseconds limit) {
  if (machine.Hardware) {
    return machine.Hardware->ClassOutput(classes, limit);
  }
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReader(kLister, {"-c", Joined(classes), "-quiet", "-xml"});
  if (err) {
    return {"", err};
  }
  return ReadAll(*reader);
}

Result<std::string> ListerClassOutput(const MachineContext& machine, const std::vector<std::string>& classes,
                                      std::chrono::milliseconds limit, const std::string& commandLine) {
  if (machine.Hardware) {
    return machine.Hardware->ClassOutput(classes, limit);
  }
  return machine.Env->GetEnv()->ExecuteBash(commandLine);
}

}  // namespace plugin::dal::core
