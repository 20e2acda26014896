// /proc/cpuinfo, the frequency file, and lscpu's and dmidecode's outputs
// the processor collector reads beside it.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/processor/ProcessorDal.h"

using namespace plugin;
namespace processor = plugin::dal::processor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  (void)processor::ParseCpuInfo(text);
  (void)processor::MaxFreqMhz(text);
  (void)processor::ParseThreadsPerCore(text);
  (void)processor::ParseProcessorVersions(text);
  return 0;
}
