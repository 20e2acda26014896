#pragma once

// The classic DOS partition table of a disk, read from its device file: the
// four entries of the master boot record and the chain of extended boot
// records behind an extended partition. Sectors are 512 bytes; no other
// size is considered.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"

namespace plugin::dal::partition {

inline constexpr std::size_t kSectorSize = 512;
// More extended records than any real disk holds; a chain that is still
// going after this many is taken as corrupt.
inline constexpr std::size_t kMaxEbrRecords = 128;
// The type code of a plain extended partition, the only one whose chain is
// followed.
inline constexpr std::uint8_t kExtendedType = 0x05;

using Sector = std::span<const std::uint8_t, kSectorSize>;

// One entry of the master boot record.
struct PhysicalPartitions {
  int index = 0;
  std::uint64_t startSector = 0;
  std::uint64_t partitionSize = 0;
  std::uint8_t partitionType = 0;

  // Fills the other fields from entry `index` of a master boot record.
  void getPartition(Sector sector);

  bool operator==(const PhysicalPartitions&) const = default;
};

using MbrEntries = std::array<PhysicalPartitions, 4>;
// Absolute start sector of a logical partition to its type name.
using LogicalTypes = std::map<std::uint64_t, std::string>;

// The name of a partition type code; empty for a code without one.
[[nodiscard]] std::string_view PartitionTypeName(std::uint8_t code);

// Whether the sector ends with the boot signature 0x55 0xAA.
[[nodiscard]] bool HasBootSignature(Sector sector);

// The four entries of a master boot record; all zero and "Invalid MBR
// Signature" without the signature.
[[nodiscard]] Result<MbrEntries> DecodeMbr(Sector sector);

// What one extended boot record says.
struct EbrRecord {
  LogicalTypes types;        // the one logical partition it describes
  std::uint64_t nextOffset;  // byte offset of the next record, 0 at the end
};

// Decodes the extended boot record read at byte `offset` of an extended
// partition starting at sector `extendedStart`; "Invalid EBR signature"
// without the signature.
[[nodiscard]] Result<EbrRecord> DecodeEbr(Sector sector, std::uint64_t offset, std::uint64_t extendedStart);

// Reads the master boot record of `device`. After any failure the four
// entries are zero.
[[nodiscard]] Result<MbrEntries> getMBRPartitions(const env::FileSystem& files, const std::string& device);

// Reads the one extended boot record at byte `offset`. A device that ends
// before a whole record gives no entry, no next record and no error.
[[nodiscard]] Result<EbrRecord> getEbrPartition(const env::FileSystem& files, const std::string& device,
                                                std::uint64_t offset, std::uint64_t extendedStart);

// Walks the chain of extended boot records of the extended partition that
// starts at sector `extendedStart`. The entries read before a failing
// record are kept with its error. A chain that returns to a record already
// read, or runs past kMaxEbrRecords records, ends with an error saying so.
[[nodiscard]] Result<LogicalTypes> getEbrPartitions(const env::FileSystem& files, const std::string& device,
                                                    std::uint64_t extendedStart);

}  // namespace plugin::dal::partition
