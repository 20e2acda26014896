// lspci's machine-readable listing and the display adapters taken from it.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/monitor/MonitorDal.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [records, err] = dal::monitor::parseLSPCI(fuzz::AsText(data, size));
  if (err) {
    return 0;
  }
  (void)dal::monitor::DisplayMonitors(records);
  return 0;
}
