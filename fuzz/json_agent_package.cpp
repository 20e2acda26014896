// The agent's package file, of which only the version is read.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/software/SoftwareDal.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dal::software::AgentPackages packages;
  (void)dal::software::UnmarshalJSONForVeltrastackCfg(fuzz::AsText(data, size), packages);
  (void)dal::software::FirstVersionNumber(packages.Version);
  return 0;
}
