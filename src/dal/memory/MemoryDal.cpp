/*
 * Turns the memory sources into PhysicalMemory records, with Info trying them in turn. The SMBIOS
 * path is the detailed one: getPhysicalMemory decodes the table through FromStructures,
 * ParseSpeeds reads dmidecode's text, and AssignSpeeds joins the two by position. The two later
 * sources know only a total, so each returns a single record with nothing but its size set. An
 * error and an empty list both make Info move on. No state is kept between calls.
 */
#include "dal/memory/MemoryDal.h"

#include <utility>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "dal/memory/MemoryTotals.h"
#include "dal/util/DalUtil.h"

namespace plugin::dal::memory {

namespace {

using resourceModel::asset::PhysicalMemory;

constexpr std::uint8_t kMemoryDeviceType = 17;
// The grep also lets through lines such as "Configured Memory Speed:"; ParseSpeeds drops those.
constexpr const char* kSpeedCommand = "dmidecode -t memory | grep \"Speed\"";
constexpr const char* kMemoryTag = "MEMORY-INFO";

// Compares ASCII ranges directly, so the answer does not depend on the locale.
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

MemoryDevices FromStructures(const std::vector<smbios::Structure>& structures) {
  MemoryDevices devices;
  for (const smbios::Structure& s : structures) {
    if (s.Header.Type != kMemoryDeviceType) {
      continue;
    }
    // Counted before the check for a decoded device, so a slot without one still uses up a
    // position. With slots full, empty, full, Positions becomes 0, 2 and Structures 3.
    const std::size_t position = devices.Structures++;
    if (!s.MemoryDevice) {
      continue;
    }
    PhysicalMemory record;
    // Firmware pads these to a fixed width, some with blanks only.
    record.Manufacturer = text::TrimSpace(s.MemoryDevice->Manufacturer);
    record.SerialNumber = text::TrimSpace(s.MemoryDevice->SerialNumber);
    record.SizeBytes = s.MemoryDevice->SizeInBytes;
    record.TotalWidth = s.MemoryDevice->TotalWidth;
    record.DataWidth = s.MemoryDevice->DataWidth;
    devices.Records.push_back(std::move(record));
    devices.Positions.push_back(position);
  }
  return devices;
}

std::vector<std::string> trimWhiteSpace(const std::vector<std::string_view>& lines) {
  std::vector<std::string> trimmed;
  trimmed.reserve(lines.size());
  for (std::string_view line : lines) {
    trimmed.emplace_back(text::TrimSpace(line));
  }
  return trimmed;
}

std::vector<std::string> ParseSpeeds(std::string_view output) {
  constexpr std::string_view kPrefix = "Speed:";
  std::vector<std::string> speeds;
  // The trimmed lines are copies of their own, so each stays alive while the lexer reads it.
  for (const std::string& line : trimWhiteSpace(text::Split(output, '\n'))) {
    text::Lexer lexer(line);
    // The prefix must open the trimmed line and no word character may follow it: "Speed: 3200
    // MT/s" passes, "Speed:3200" does not.
    if (!lexer.ConsumeSpecific(kPrefix) || (!lexer.IsEof() && IsWordChar(lexer.Peek()))) {
      continue;
    }
    auto afterColon = text::SplitOnce(line, ": ");
    if (!afterColon) {
      // The empty entry holds the line's place. Without it the count would no longer match the
      // slots and later speeds would shift to the wrong records.
      speeds.emplace_back();
      continue;
    }
    speeds.emplace_back(text::TrimSpace(text::Lexer(afterColon->second).ConsumeUntil(": ")));
  }
  return speeds;
}

void AssignSpeeds(MemoryDevices& devices, const std::vector<std::string>& speeds) {
  // With Positions 0, 2 and three structures, the speeds "3200 MT/s", "Unknown", "2666 MT/s" give
  // the second record speeds[2]. With only two speeds listed it takes speeds[1].
  const bool everySlotListed = speeds.size() == devices.Structures;
  for (std::size_t i = 0; i < devices.Records.size(); ++i) {
    const std::size_t at = everySlotListed ? devices.Positions[i] : i;
    if (at < speeds.size()) {
      devices.Records[i].Speed = speeds[at];
    }
  }
}

Result<MemoryDevices> getPhysicalMemory(const core::MachineContext& machine) {
  auto [structures, err] = smbios::ReadStructures(machine);
  if (err) {
    return {{}, err};
  }
  // A table that has structures but no memory device is no error: it gives empty Records instead.
  if (structures.empty()) {
    return {{}, MakeError("Received nil structure for physical memory")};
  }
  return {FromStructures(structures), nullptr};
}

Result<std::vector<PhysicalMemory>> getSMBiosMemoryArray(const core::MachineContext& machine) {
  auto [devices, err] = getPhysicalMemory(machine);
  if (err) {
    machine.Log->Debug(clar::CurrentTransactionID(),
                       "Error occurred while getting physical memory from SMBIOS.Cause : %+v", err);
    return {{}, err};
  }
  // The sizes are already decoded here, but a failed or blank speed listing gives them up as well,
  // and Info goes on to the kernel's total.
  auto [output, runErr] = machine.Env->GetEnv()->ExecuteBash(kSpeedCommand);
  if (runErr) {
    return {{}, Errorf("%s: Execution of dmidecode command failed; error %v", kMemoryTag, runErr)};
  }
  if (output.empty()) {
    machine.Log->Info(clar::CurrentTransactionID(), "%s : Received blank data for Memory Speed Info", kMemoryTag);
    return {{}, nullptr};
  }
  AssignSpeeds(devices, ParseSpeeds(output));
  return {std::move(devices.Records), nullptr};
}

Result<std::vector<PhysicalMemory>> getFromGHW(const core::MachineContext& machine) {
  auto [totals, err] = ReadMemoryTotals(machine);
  if (err) {
    machine.Log->Debug(clar::CurrentTransactionID(),
                       "Error occurred while getting physical memory from GHW. Cause : %+v", err);
    return {{}, err};
  }
  if (totals.TotalPhysicalBytes == 0) {
    return {{}, nullptr};
  }
  PhysicalMemory record;
  record.SizeBytes = totals.TotalPhysicalBytes;
  return {{std::move(record)}, nullptr};
}

Result<std::vector<PhysicalMemory>> getPhysicalMemoryFromFile(const core::MachineContext& machine) {
  auto [data, err] = ReadMemInfo(machine);
  if (err) {
    return {{}, Errorf("Error occurred while reading file : %s. Reason : %+v", kMemInfoFile, err)};
  }
  PhysicalMemory record;
  // A zero total is not refused here, as it is in ReadMemTotal: once the file is read, there is
  // one record.
  record.SizeBytes = static_cast<std::uint64_t>(util::DalUtil::GetDataFromMap(data, kMemTotalKey));
  return {{std::move(record)}, nullptr};
}

// Errors of the first two sources are dropped here; the last source's result is returned as it is,
// so its error is the only one a caller can see.
Result<std::vector<PhysicalMemory>> Info(const core::MachineContext& machine) {
  if (auto fromTable = getSMBiosMemoryArray(machine); !fromTable.err && !fromTable.value.empty()) {
    return fromTable;
  }
  if (auto fromKernel = getFromGHW(machine); !fromKernel.err && !fromKernel.value.empty()) {
    return fromKernel;
  }
  return getPhysicalMemoryFromFile(machine);
}

}  // namespace plugin::dal::memory
