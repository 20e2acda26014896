// The logical volume list (lvdisplay's volume blocks) and df's report
// for a volume.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "dal/df/DfReport.h"
#include "dal/logicalvolume/LogicalVolumeDal.h"

using namespace plugin;
namespace df = plugin::dal::df;
namespace logicalvolume = plugin::dal::logicalvolume;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::AsText(data, size);
  (void)logicalvolume::ParseVolumeList(text);
  (void)df::ParseFigures(df::Fields(text), df::kFieldsThroughUsePercent);
  return 0;
}
