#pragma once

// The firmware's SMBIOS structure table: a pure decoder over bytes (the
// entry point and the structures) and GetData, which finds the table on the
// machine through the context's file system and decodes it afresh on every
// call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"

namespace plugin::dal::smbios {

// What the entry point says about the table.
struct EntryPoint {
  bool Is64Bit = false;  // "_SM3_" rather than "_SM_"
  std::uint8_t Major = 0;
  std::uint8_t Minor = 0;
  std::uint64_t TableAddress = 0;
  // The exact length for a 32-bit entry point, the maximum for a 64-bit one.
  std::uint32_t TableLength = 0;

  bool operator==(const EntryPoint&) const = default;
};

struct Header {
  std::uint8_t Type = 0;
  std::uint8_t Length = 0;
  std::uint16_t Handle = 0;

  bool operator==(const Header&) const = default;
};

struct BIOSInformation {
  std::string Vendor;
  std::string Version;
  std::string BiosVersion;  // the table's "major.minor"
  std::string ReleaseDate;

  bool operator==(const BIOSInformation&) const = default;
};

struct BaseboardInformation {
  std::string Manufacturer;
  std::string Product;
  std::string Version;
  std::string SerialNumber;

  bool operator==(const BaseboardInformation&) const = default;
};

struct EnclosureInformation {
  std::uint8_t Type = 0;  // without the chassis-lock bit

  bool operator==(const EnclosureInformation&) const = default;
};

// A memory device (type 17) that holds memory. Sizes in bytes, widths in
// bits as the firmware states them.
struct MemoryDeviceInformation {
  std::string Manufacturer;
  std::string SerialNumber;
  std::uint64_t SizeInBytes = 0;
  std::uint64_t TotalWidth = 0;
  std::uint64_t DataWidth = 0;

  bool operator==(const MemoryDeviceInformation&) const = default;
};

// One structure of the table. The decoded values are filled only for the
// structure types they belong to; everything else stays in Formatted and
// Strings for later readers.
struct Structure {
  smbios::Header Header;
  std::vector<std::uint8_t> Formatted;  // the Length - 4 bytes after the header
  std::vector<std::string> Strings;     // string number n is Strings[n - 1]

  BIOSInformation BIOSInfo;  // type 0
  std::string BiosSerial;    // type 1
  // Type 1: the system UUID in lower-case 8-4-4-4-12 form; empty when the
  // structure is too short for one or holds the all-00 or all-FF
  // placeholder.
  std::string SystemUUID;
  BaseboardInformation BaseboardInfo;    // type 2
  EnclosureInformation SystemEnclosure;  // type 3
  std::uint8_t ProcessorType = 0;        // type 4
  // Type 17; empty for an empty slot or a structure too short to state a size.
  std::optional<MemoryDeviceInformation> MemoryDevice;

  bool operator==(const Structure&) const = default;
};

inline constexpr std::uint8_t kEndOfTableType = 127;

// The entry point at the start of `bytes` ("_SM_" or "_SM3_", checksum
// verified).
[[nodiscard]] Result<EntryPoint> DecodeEntryPoint(std::span<const std::uint8_t> bytes);

// The structures of `table` up to and including the end-of-table
// structure, or up to the end of the bytes when the table stops cleanly
// before one. `entry` gives the version type 0 reports. A structure cut
// short is an error.
[[nodiscard]] Result<std::vector<Structure>> DecodeStructures(std::span<const std::uint8_t> table,
                                                              const EntryPoint& entry);

// A memory image holding an entry point at `entryOffset` and the table at
// the address the entry point gives (a dump file has the entry point at 0;
// /dev/mem at its physical address). Opening errors and decoding errors
// carry the texts GetData returns.
[[nodiscard]] Result<std::vector<Structure>> DecodeImage(std::span<const std::uint8_t> image,
                                                         std::size_t entryOffset = 0);

// The offset of the first entry point in the BIOS area of a /dev/mem image,
// searched on 16-byte boundaries; with its decoded value.
struct FoundEntryPoint {
  std::size_t Offset = 0;
  EntryPoint Entry;
};
[[nodiscard]] Result<FoundEntryPoint> FindEntryPoint(std::span<const std::uint8_t> memory);

// Reads and decodes the machine's table: the sysfs pair when the kernel
// exports it, else the BIOS area of /dev/mem.
[[nodiscard]] Result<std::vector<Structure>> GetData(const core::MachineContext& machine);

// GetData for the readers of the table: any failure is wrapped as
// "failed to decode SMBIOS structures: <failure>".
[[nodiscard]] Result<std::vector<Structure>> ReadStructures(const core::MachineContext& machine);

// The canonical text of a 16-byte SMBIOS UUID, read with the byte order of
// the table version `entry` states; empty for the all-00 and all-FF
// placeholders.
[[nodiscard]] std::string FormatUUID(std::span<const std::uint8_t, 16> bytes, const EntryPoint& entry);

// The table's version as "major.minor", or empty when there is no table.
[[nodiscard]] std::string getSmbiosVersionFromLibrary(const core::MachineContext& machine);

}  // namespace plugin::dal::smbios
