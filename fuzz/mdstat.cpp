// /proc/mdstat as the RAID collector reads it.

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "dal/raid/RaidControllerDal.h"

using namespace plugin;

// Parses the input as key-value lines with IgnoreNewLine set, then runs the personality check on
// the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto mdstat = fuzz::ParseLines(fuzz::KeyValueConfig(true), fuzz::AsText(data, size));
  (void)dal::raid::HasPersonality(mdstat);
  return 0;
}
