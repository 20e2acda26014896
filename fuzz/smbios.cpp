// The firmware's structure table: a dump image (entry point at its start),
// the bare table behind a fixed entry point, and the entry point search of
// a memory image.

#include "dal/smbios/Smbios.h"

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

using namespace plugin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::AsBytes(data, size);
  (void)dal::smbios::DecodeImage(bytes);
  auto [entry, entryErr] = dal::smbios::DecodeEntryPoint(bytes);
  dal::smbios::EntryPoint fixed = entry;
  if (entryErr) {
    fixed = {.Is64Bit = (size & 1) != 0,
             .Major = 3,
             .Minor = 2,
             .TableAddress = 0,
             .TableLength = static_cast<std::uint32_t>(size)};
  }
  (void)dal::smbios::DecodeStructures(bytes, fixed);
  (void)dal::smbios::FindEntryPoint(bytes);
  return 0;
}
