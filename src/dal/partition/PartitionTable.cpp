/*
 * Decodes DOS partition records from 512-byte sectors and reads those sectors through the given
 * file system. DecodeMbr and DecodeEbr work on a sector already in memory; getMBRPartitions and
 * getEbrPartition fetch one through ReadSectorAt and hand it to them. getEbrPartitions drives the
 * chain, feeding the nextOffset of one record into the read of the next and merging the logical
 * partitions into a map keyed by absolute start sector. No state is kept between calls, and the
 * device is opened anew for each sector.
 */
#include "dal/partition/PartitionTable.h"

#include <set>
#include <utility>

#include "common/format/Formatter.h"
#include "common/text/ByteReader.h"

namespace plugin::dal::partition {

namespace {

// The four 16-byte entries fill bytes 446 to 509, just before the signature at 510. The three
// field offsets count from the start of an entry.
constexpr std::size_t kFirstEntry = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kStartOffset = 8;
constexpr std::size_t kCountOffset = 12;

// The names are kept as the tools of old printed them: cut to fifteen
// characters, a few in French. Lookups by code must give these texts.
constexpr std::array<std::pair<std::uint8_t, const char*>, 95> kTypeNames{{
    {0x01, "FAT12"},
    {0x02, "XENIX root"},
    {0x03, "XENIX usr"},
    {0x04, "FAT16 <32M"},
    {0x05, "Extended"},
    {0x06, "FAT16"},
    {0x07, "HPFS/NTFS"},
    {0x08, "AIX"},
    {0x09, "AIX bootable"},
    {0x0A, "OS/2 Boot Manag"},
    {0x0B, "W95 FAT32"},
    {0x0C, "W95 FAT32 (LBA"},
    {0x0E, "W95 FAT16 (LBA"},
    {0x0F, "W95 Etendu (LBA"},
    {0x10, "OPUS"},
    {0x11, "Hidden FAT12"},
    {0x12, "Compaq diagnost"},
    {0x14, "Hidden FAT16 <3"},
    {0x16, "Hidden FAT16"},
    {0x17, "Hidden HPFS/NTF"},
    {0x18, "AST SmartSleep"},
    {0x1B, "Hidden W95 FAT3"},
    {0x1C, "Hidden W95 FAT3"},
    {0x1E, "Hidden W95 FAT1"},
    {0x24, "NEC DOS"},
    {0x39, "Plan 9"},
    {0x3C, "PartitionMagic"},
    {0x40, "Venix 80286"},
    {0x41, "PPC PReP Boot"},
    {0x42, "SFS"},
    {0x4D, "QNX4.x"},
    {0x4E, "QNX4.x 2nd part"},
    {0x4F, "QNX4.x 3rd part"},
    {0x50, "OnTrack DM"},
    {0x51, "OnTrack DM6 Aux"},
    {0x52, "CP/M"},
    {0x53, "OnTrack DM6 Aux"},
    {0x54, "OnTrackDM6"},
    {0x55, "EZ-Drive"},
    {0x56, "Golden Bow"},
    {0x5C, "Priam Edisk"},
    {0x61, "SpeedStor"},
    {0x63, "GNU HURD or Sys"},
    {0x64, "Novell Netware"},
    {0x65, "Novell Netware"},
    {0x70, "DiskSecure Mult"},
    {0x75, "PC/IX"},
    {0x80, "Old Minix"},
    {0x81, "Minix / old Lin"},
    {0x82, "Linux swap / So"},
    {0x83, "Linux"},
    {0x84, "OS/2 hidden C:"},
    {0x85, "Linux extended"},
    {0x86, "NTFS volume set"},
    {0x87, "NTFS volume set"},
    {0x88, "Linux plein tex"},
    {0x8E, "Linux LVM"},
    {0x93, "Amoeba"},
    {0x94, "Amoeba BBT"},
    {0x9F, "BSD/OS"},
    {0xA0, "IBM Thinkpad hi"},
    {0xA5, "FreeBSD"},
    {0xA6, "OpenBSD"},
    {0xA7, "NeXTSTEP"},
    {0xA8, "UFS Darwin"},
    {0xA9, "NetBSD"},
    {0xAB, "Amorce Darwin"},
    {0xB7, "BSDI fs"},
    {0xB8, "BSDI swap"},
    {0xBB, "Boot Wizard hid"},
    {0xBE, "Amorce Solaris"},
    {0xBF, "Solaris"},
    {0xC1, "DRDOS/sec (FAT-"},
    {0xC4, "DRDOS/sec (FAT-"},
    {0xC6, "DRDOS/sec (FAT-"},
    {0xC7, "Syrinx"},
    {0xDA, "Non-FS data"},
    {0xDB, "CP/M / CTOS / ."},
    {0xDE, "Dell Utility"},
    {0xDF, "BootIt"},
    {0xE1, "DOS access"},
    {0xE3, "DOS R/O"},
    {0xE4, "SpeedStor"},
    {0xEB, "BeOS fs"},
    {0xEE, "GPT"},
    {0xEF, "EFI (FAT-12/16/"},
    {0xF0, "Linux/PA-RISC b"},
    {0xF1, "SpeedStor"},
    {0xF2, "DOS secondary"},
    {0xF4, "SpeedStor"},
    {0xFB, "VMware VMFS"},
    {0xFC, "VMware VMKCORE"},
    {0xFD, "Linux raid auto"},
    {0xFE, "LANstep"},
    {0xFF, "BBT"},
}};

// Indexed by code, built once at compile time.
constexpr std::array<std::string_view, 256> kNameByCode = [] {
  // Value-initialised, so a code missing from kTypeNames keeps an empty view.
  std::array<std::string_view, 256> byCode{};
  for (const auto& [code, name] : kTypeNames) {
    byCode[code] = name;
  }
  return byCode;
}();

// Widened to 64 bits so that later sector sums and the multiplication by 512 do not wrap. The
// largest offset asked for is 506, whose four bytes still fit in the sector.
std::uint64_t U32At(Sector sector, std::size_t offset) {
  return text::ByteReader(sector).U32(offset).value_or(0);
}

// One 512-byte record at byte `offset` of the device; fewer bytes than a
// record leave the rest zero and are reported by the count.
struct SectorRead {
  std::array<std::uint8_t, kSectorSize> bytes{};
  std::size_t count = 0;
};

// A null error does not promise a full sector: a caller that needs one must compare `count` with
// kSectorSize.
Result<SectorRead> ReadSectorAt(const env::FileSystem& files, const std::string& device, std::uint64_t offset,
                                bool seek) {
  SectorRead read;
  auto [reader, openErr] = files.OpenFile(device);
  if (openErr) {
    return {read, openErr};
  }
  if (seek) {
    auto [reached, seekErr] = reader->Seek(offset);
    if (seekErr) {
      return {read, seekErr};
    }
    if (reached != offset) {
      // Reported as a short chain, not as an error.
      return {read, nullptr};
    }
  }
  // One read, as the device gives it: a block device hands out a whole
  // sector at once, a short file leaves the rest zero.
  auto [n, readErr] = reader->Read(reinterpret_cast<char*>(read.bytes.data()), read.bytes.size());
  read.count = n;
  return {read, readErr};
}

}  // namespace

std::string_view PartitionTypeName(std::uint8_t code) {
  return kNameByCode[code];
}

// `index` must be set beforehand and lie in 0..3, since the sector is indexed without a bounds
// check. Index 2 gives entry 446 + 32 = 478, so the type is read at 482, the start at 486 and the
// size at 490.
void PhysicalPartitions::getPartition(Sector sector) {
  const std::size_t entry = kFirstEntry + kEntrySize * static_cast<std::size_t>(index);
  partitionType = sector[entry + kTypeOffset];
  startSector = U32At(sector, entry + kStartOffset);
  partitionSize = U32At(sector, entry + kCountOffset);
}

bool HasBootSignature(Sector sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

Result<MbrEntries> DecodeMbr(Sector sector) {
  MbrEntries entries{};
  if (!HasBootSignature(sector)) {
    return {entries, MakeError("Invalid MBR Signature")};
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Set before getPartition, which finds its entry through it.
    entries[i].index = static_cast<int>(i);
    entries[i].getPartition(sector);
  }
  return {entries, nullptr};
}

// The first entry's start counts from this record, the second entry's from the start of the
// extended partition. With extendedStart 2048, offset 1048576 (sector 2048), a relative start of
// 63 and a link of 20480, the partition is filed under sector 2111 and the next record is at (2048
// + 20480) * 512 = 11534336.
Result<EbrRecord> DecodeEbr(Sector sector, std::uint64_t offset, std::uint64_t extendedStart) {
  if (!HasBootSignature(sector)) {
    return {{}, MakeError("Invalid EBR signature")};
  }
  const std::uint64_t relativeStart = U32At(sector, kFirstEntry + kStartOffset);
  const std::uint64_t nextLink = U32At(sector, kFirstEntry + kEntrySize + kStartOffset);
  const std::uint8_t type = sector[kFirstEntry + kTypeOffset];
  EbrRecord record{};
  // The link is tested before the base is added: a zero link turned into extendedStart * 512 would
  // send the walk back to the first record.
  record.nextOffset = nextLink != 0 ? (extendedStart + nextLink) * kSectorSize : 0;
  record.types.emplace(offset / kSectorSize + relativeStart, std::string(PartitionTypeName(type)));
  return {std::move(record), nullptr};
}

Result<MbrEntries> getMBRPartitions(const env::FileSystem& files, const std::string& device) {
  auto [read, err] = ReadSectorAt(files, device, 0, false);
  if (err) {
    return {MbrEntries{}, err};
  }
  // A read that came up short without an error needs no check here: the missing tail is zero, so
  // the signature test rejects it.
  return DecodeMbr(read.bytes);
}

Result<EbrRecord> getEbrPartition(const env::FileSystem& files, const std::string& device, std::uint64_t offset,
                                  std::uint64_t extendedStart) {
  auto [read, err] = ReadSectorAt(files, device, offset, true);
  // A short read arrives here with a null error, and the zero nextOffset of the empty record makes
  // the walk end normally.
  if (err || read.count < kSectorSize) {
    return {{}, err};
  }
  return DecodeEbr(read.bytes, offset, extendedStart);
}

Result<LogicalTypes> getEbrPartitions(const env::FileSystem& files, const std::string& device,
                                      std::uint64_t extendedStart) {
  LogicalTypes result;
  std::set<std::uint64_t> visited;
  std::uint64_t offset = extendedStart * kSectorSize;
  for (;;) {
    // Checked before the read, so a chain of exactly 128 records that ends by itself succeeds and
    // only going on to a 129th fails.
    if (visited.size() == kMaxEbrRecords) {
      return {std::move(result), Errorf("EBR chain of %s not ended after %d records", device, kMaxEbrRecords)};
    }
    if (!visited.insert(offset).second) {
      return {std::move(result), Errorf("EBR chain of %s loops back to byte offset %d", device, offset)};
    }
    auto [record, err] = getEbrPartition(files, device, offset, extendedStart);
    if (err) {
      return {std::move(result), err};
    }
    for (auto& [start, name] : record.types) {
      // Should two records name the same start sector, the later one wins.
      result.insert_or_assign(start, std::move(name));
    }
    if (record.nextOffset == 0) {
      return {std::move(result), nullptr};
    }
    offset = record.nextOffset;
  }
}

}  // namespace plugin::dal::partition
