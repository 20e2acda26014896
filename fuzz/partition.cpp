// The DOS partition table of a disk image: the master boot record and the
// chain of extended records, whose links come from the image itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "dal/partition/PartitionTable.h"

using namespace plugin;
namespace partition = plugin::dal::partition;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string device = "/dev/sda";
  const fuzz::OneFileSystem files(device, std::string(fuzz::AsText(data, size)));
  auto [entries, err] = partition::getMBRPartitions(files, device);
  if (err) {
    return 0;
  }
  for (const auto& entry : entries) {
    if (entry.partitionType == partition::kExtendedType) {
      (void)partition::getEbrPartitions(files, device, entry.startSector);
    }
  }
  // A chain starting anywhere, so that the walker is reached without a
  // valid first record.
  if (size >= partition::kSectorSize) {
    (void)partition::getEbrPartitions(files, device, data[0]);
  }
  return 0;
}
