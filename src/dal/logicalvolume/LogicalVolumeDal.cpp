#include "dal/logicalvolume/LogicalVolumeDal.h"

#include <cstdint>
#include <utility>

#include "common/clar/Codes.h"
#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/Text.h"

namespace plugin::dal::logicalvolume {

namespace {

using resourceModel::asset::AssetLogicalVolume;

constexpr const char* kDfProgram = "df";
// The white space a run of which separates df's columns (line ends
// included: df may wrap a long device name onto a line of its own).
constexpr std::string_view kDfBlanks = " \t\n\f\r";
constexpr std::size_t kLinesPerVolume = 3;

// df's report on the file system holding `path`. The path is one argument
// of its own, never part of a command line.
Result<std::string> RunDf(const core::MachineContext& machine, const std::string& path) {
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReader(kDfProgram, {"-T", path});
  if (err) {
    return {"", err};
  }
  return ReadAll(*reader);
}

void ParseBlocks(logger::Log& log, std::string_view field, std::int64_t& into, std::string_view format,
                 const std::string& path) {
  if (auto value = text::ParseInt<std::int64_t>(field)) {
    into = *value;
    return;
  }
  log.Error(clar::CurrentTransactionID(), clar::kFetchErrorCode, logger::LogFormat(format), kLogTag, path);
}

}  // namespace

VolumeList ParseVolumeList(std::string_view output) {
  std::string compact;
  compact.reserve(output.size());
  for (const char c : output) {
    if (c != ' ') {
      compact += c;
    }
  }
  const std::vector<std::string_view> lines = text::Split(compact, '\n');
  VolumeList list;
  const std::size_t complete = lines.size() / kLinesPerVolume;
  list.Volumes.reserve(complete);
  for (std::size_t i = 0; i < complete; ++i) {
    const std::size_t first = i * kLinesPerVolume;
    list.Volumes.push_back({std::string(lines[first]), std::string(lines[first + 1]), std::string(lines[first + 2])});
  }
  list.LeftOver = lines.size() % kLinesPerVolume;
  return list;
}

std::vector<std::string_view> DfFields(std::string_view output) {
  const std::size_t headerEnd = output.find('\n');
  if (headerEnd == std::string_view::npos) {
    return {};
  }
  return text::SplitBlanks(text::TrimSpace(output.substr(headerEnd + 1)), kDfBlanks);
}

void parseDfOutput(logger::Log& log, std::span<const std::string_view> fields, AssetLogicalVolume& record) {
  if (fields.size() <= 5) {
    log.Info(clar::CurrentTransactionID(),
             "%s : Command df did not returned the required data fields for the volume : %s ", kLogTag, record.Name);
    return;
  }
  ParseBlocks(log, fields[2], record.DFSize, "%s : Error while parsing DFSize for the logical volume : %s ",
              record.Name);
  ParseBlocks(log, fields[3], record.UsedSpaceBytes, "%s : Error while parsing Used Space for the logical volume : %s ",
              record.Name);
  ParseBlocks(log, fields[4], record.FreeSpaceBytes, "%s : Error while parsing Free Space for the logical volume : %s ",
              record.Name);
}

Result<std::vector<AssetLogicalVolume>> Info(const core::MachineContext& machine) {
  auto [output, err] = machine.Env->GetEnv()->ExecuteBash(std::string(kVolumeListCommand));
  if (err) {
    return {{}, Errorf("Error while fetching the logical volume info ; error %v", err)};
  }
  if (output.empty()) {
    machine.Log->Info(clar::CurrentTransactionID(),
                      "%s : Command lvdisplay returned empty data , Logical volume not configured on the system.",
                      kLogTag);
    return {{}, nullptr};
  }
  VolumeList list = ParseVolumeList(output);
  if (list.LeftOver != 0) {
    machine.Log->Info(clar::CurrentTransactionID(),
                      "%s : lvdisplay output ends with %d of the %d lines of a volume; that volume is left out",
                      kLogTag, list.LeftOver, kLinesPerVolume);
  }
  std::vector<AssetLogicalVolume> volumes;
  volumes.reserve(list.Volumes.size());
  for (VolumeLines& lines : list.Volumes) {
    AssetLogicalVolume volume;
    volume.Name = std::move(lines.Path);
    volume.Description = std::move(lines.Name);
    if (auto capacity = text::ParseInt<std::int64_t>(lines.Size)) {
      volume.Capacity = *capacity;
    } else {
      machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                         "%s : Error while parsing Capacity for logical volume : %s ", kLogTag, volume.Name);
    }
    auto [df, dfErr] = RunDf(machine, volume.Name);
    if (dfErr) {
      return {{},
              Errorf("Unable to execute df command while getting the storage data for logical volume : %s ; error %v",
                     volume.Name, dfErr)};
    }
    parseDfOutput(*machine.Log, DfFields(df), volume);
    volumes.push_back(std::move(volume));
  }
  return {std::move(volumes), nullptr};
}

}  // namespace plugin::dal::logicalvolume
