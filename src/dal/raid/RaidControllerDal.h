#pragma once

// The RAID state of the machine in two halves: software RAID, the kernel's
// md arrays as /proc/mdstat shows them, and hardware RAID, the members named
// by the smartctl command lines the management agent's own tools leave in
// the smart drive list, with the space totals of the mounted block devices.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "common/procParser/Parser.h"
#include "dal/core/MachineContext.h"
#include "resourceModel/asset/AssetRaidController.h"

namespace plugin::dal::raid {

inline constexpr std::string_view kLogTag = "HARDWARE-RAID";
inline constexpr std::string_view kMdstatPath = "/proc/mdstat";
inline constexpr std::string_view kSmartDriveListPath = "/opt/Veltrastack/tmptools/SMART/smartctl_drives";

// What one line of the smart drive list asks to run: words separated by
// single blanks (two blanks in a row make an empty word), the program
// first, the second word unused, then the device path or "-d", the device
// type and the device path.
struct SmartCommand {
  std::string Program;
  std::vector<std::string> Args;  // "-i", then "-d" and the type when given, then the device
  std::string Type;               // the word after "-d"
  bool TypeGiven = false;         // whether the line has "-d"

  bool operator==(const SmartCommand&) const = default;
};
[[nodiscard]] Result<SmartCommand> ParseSmartLine(std::string_view line);

// The program to run for the first word of a list line: only smartctl, a
// bare name found in the system program folders, or an absolute path that
// only root can change (CheckRootOnly).
inline constexpr std::string_view kSmartProgram = "smartctl";
[[nodiscard]] Result<std::string> SmartProgram(const env::FileSystem& files, const std::string& word);

// The serial number and capacity of a `smartctl -i` report parsed at ":"
// (key field 0). ATA and NVMe reports name the serial "Serial Number", SCSI
// ones "Serial number"; NVMe reports have no "User Capacity" and give the
// total or first namespace capacity instead. No capacity line at all leaves
// the capacity empty.
[[nodiscard]] Result<resourceModel::asset::HardwareRaidInfo> SmartInfoFromReport(const procParser::Data& report,
                                                                                 std::string type);

// Whether a parsed /proc/mdstat lists at least one RAID personality.
[[nodiscard]] bool HasPersonality(const procParser::Data& mdstat);

// The lines of the smart drive list (each up to 64 KiB); refused unless
// only root can change it (CheckRootOnly).
[[nodiscard]] Result<std::vector<std::string>> ReadSmartDriveList(const env::FileSystem& files,
                                                                  const std::string& path);

// The whole /proc/mdstat text when the kernel has a RAID personality, else
// empty.
[[nodiscard]] Result<std::string> softwareRaidInfo(const core::MachineContext& machine);

// The members from the smart drive list and the space totals; nothing when
// the list is empty.
[[nodiscard]] Result<std::optional<resourceModel::asset::HardwareRaidController>> hardwareRaidInfo(
    const core::MachineContext& machine);

// Runs one line of the smart drive list (directly, no shell) and reads its
// serial number and capacity.
[[nodiscard]] Result<resourceModel::asset::HardwareRaidInfo> getSMARTInfo(const core::MachineContext& machine,
                                                                          std::string_view line);

// Fails only when both halves fail; the failure of one half is logged.
[[nodiscard]] Result<std::optional<resourceModel::asset::AssetRaidController>> Info(
    const core::MachineContext& machine);

}  // namespace plugin::dal::raid
