/*
 * Gets the lister's output for some classes, preferring the run's shared listing in the context
 * over starting the lister again.
 */
#include "dal/core/HardwareListing.h"

#include "common/pluginUtils/Stream.h"
#include "common/text/Text.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::core {

namespace {

constexpr const char* kLister = "lshw";

}  // namespace

Result<std::string> ListerClassOutput(const MachineContext& machine, const std::vector<std::string>& classes,
                                      std::chrono::milliseconds limit) {
  if (machine.Hardware) {
    return machine.Hardware->ClassOutput(classes, limit);
  }
  // Classes "system" and "bus" become the single argument "system,bus".
  auto [reader, err] =
      machine.Env->GetEnv()->GetCommandReader(kLister, {"-c", text::Join(classes, ","), "-quiet", "-xml"});
  if (err) {
    return {"", err};
  }
  return ReadAll(*reader);
}

Result<std::string> ListerClassOutput(const MachineContext& machine, const std::vector<std::string>& classes,
                                      std::chrono::milliseconds limit, const std::string& commandLine) {
  // With a shared listing `commandLine` is not run, so `classes` must name the same classes as the
  // command does.
  if (machine.Hardware) {
    return machine.Hardware->ClassOutput(classes, limit);
  }
  return machine.Env->GetEnv()->ExecuteBash(commandLine);
}

}  // namespace plugin::dal::core
