#pragma once

// The memory modules of the machine. Three sources, the first that yields
// a record wins: the SMBIOS memory devices with the speeds dmidecode
// prints, the total physical memory the kernel shows (memory blocks, boot
// log, MemTotal), and MemTotal of /proc/meminfo alone. The decoding and the
// speed matching are pure; the rest reads the machine only through the
// context it is given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/smbios/Smbios.h"
#include "resourceModel/asset/AssetProcessor.h"

namespace plugin::dal::memory {

// The memory devices of a table with a known size, in table order, without
// speeds; maker and serial number trimmed.
struct MemoryDevices {
  std::vector<resourceModel::asset::PhysicalMemory> Records;
  // Each record's position among all type-17 structures, populated or not.
  std::vector<std::size_t> Positions;
  // The number of type-17 structures, populated or not.
  std::size_t Structures = 0;

  bool operator==(const MemoryDevices&) const = default;
};

[[nodiscard]] MemoryDevices FromStructures(const std::vector<smbios::Structure>& structures);

// Each text trimmed of surrounding white space.
[[nodiscard]] std::vector<std::string> trimWhiteSpace(const std::vector<std::string_view>& lines);

// The values of the "Speed:" lines of dmidecode's memory section, in order:
// the text after the first ": " up to any further one, trimmed; empty for
// a line without ": ". Lines such as "Configured Memory Speed:" are not
// speeds of their own.
[[nodiscard]] std::vector<std::string> ParseSpeeds(std::string_view output);

// Gives each record its speed. dmidecode 3.3 and later print a speed for
// populated devices only; older releases print "Unknown" for every empty
// slot too. So when there are as many speeds as type-17 structures, a
// record takes the speed at its structure's position, otherwise the one at
// its own position. Records without a speed keep an empty one.
void AssignSpeeds(MemoryDevices& devices, const std::vector<std::string>& speeds);

// The SMBIOS records without speeds; fails when the table cannot be read or
// holds no structure at all.
[[nodiscard]] Result<MemoryDevices> getPhysicalMemory(const core::MachineContext& machine);

// The three sources.
[[nodiscard]] Result<std::vector<resourceModel::asset::PhysicalMemory>> getSMBiosMemoryArray(
    const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::PhysicalMemory>> getFromGHW(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::PhysicalMemory>> getPhysicalMemoryFromFile(
    const core::MachineContext& machine);

// The memory records of the machine.
[[nodiscard]] Result<std::vector<resourceModel::asset::PhysicalMemory>> Info(const core::MachineContext& machine);

}  // namespace plugin::dal::memory
