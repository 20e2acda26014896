/*
 * Collects LVM logical volumes by running lvdisplay and then df for each volume that has a device
 * path. Info runs the list command, ParseVolumeList cuts the text into blocks of strings, and Info
 * turns each block into a record; addDfFigures then adds the space figures through parseDfOutput.
 * Only a failing list command makes Info return an error: an unreadable number or a failed df is
 * logged and the volume is still returned.
 */
#include "dal/logicalvolume/LogicalVolumeDal.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/text/Text.h"
#include "dal/df/DfReport.h"

namespace plugin::dal::logicalvolume {

namespace {

using resourceModel::asset::AssetLogicalVolume;

constexpr std::string_view kVolumeHeader = "--- Logical volume ---";

// The value of a "Label   value" line when the line carries that label.
std::optional<std::string_view> LabelledValue(std::string_view line, std::string_view label) {
  // The length test must come before the index, since a line holding just the label has no
  // character after it. The blank required there keeps a longer label that begins the same way
  // from matching.
  if (!line.starts_with(label) || line.size() == label.size() ||
      (line[label.size()] != ' ' && line[label.size()] != '\t')) {
    return std::nullopt;
  }
  return text::TrimSpace(line.substr(label.size()));
}

void SetBlocks(logger::Log& log, const std::optional<std::int64_t>& parsed, std::int64_t& into, std::string_view format,
               const std::string& path) {
  // Without a number the target keeps the value it had. The format passed in must take two
  // strings, the tag and then the path.
  if (parsed) {
    into = *parsed;
    return;
  }
  log.Error(clar::CurrentTransactionID(), clar::kFetchErrorCode, logger::LogFormat(format), kLogTag, path);
}

}  // namespace

void addDfFigures(const core::MachineContext& machine, AssetLogicalVolume& volume) {
  auto [report, err] = df::RunDf(machine, volume.Name);
  if (err) {
    machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                       "Unable to execute df command while getting the storage data for logical volume : %s ; error %v",
                       volume.Name, err);
    return;
  }
  // Not mounted: df describes the file system holding the device node.
  const auto fields = df::FieldsOfDevice(*machine.Files, report, volume.Name);
  if (!fields) {
    return;
  }
  parseDfOutput(*machine.Log, *fields, volume);
}

std::vector<VolumeLines> ParseVolumeList(std::string_view output) {
  std::vector<VolumeLines> volumes;
  std::optional<VolumeLines> current;
  // Closes the open block, if any. It runs at each "--- ... ---" line and once more after the
  // loop, because no such line follows the last block.
  const auto finish = [&] {
    if (current && (!current->Path.empty() || !current->Name.empty())) {
      volumes.push_back(std::move(*current));
    }
    // Moving from the optional leaves it engaged, so without this reset the lines of a following
    // volume group block would be read into a leftover record.
    current.reset();
  };
  for (const std::string_view rawLine : text::Split(output, '\n')) {
    const std::string_view line = text::TrimSpace(rawLine);
    if (line.starts_with("--- ") && line.ends_with(" ---")) {
      finish();
      if (line == kVolumeHeader) {
        current.emplace();
      }
      continue;
    }
    if (!current) {
      continue;
    }
    if (auto path = LabelledValue(line, "LV Path")) {
      current->Path = std::string(*path);
    } else if (auto name = LabelledValue(line, "LV Name")) {
      current->Name = std::string(*name);
    } else if (auto size = LabelledValue(line, "LV Size")) {
      // For "LV Size   4194304 B" the labelled value is "4194304 B"; cutting the unit leaves
      // "4194304", which Info parses as a whole number.
      std::string_view bytes = *size;
      if (bytes.ends_with(" B")) {
        bytes = text::TrimSpace(bytes.substr(0, bytes.size() - 2));
      }
      current->Size = std::string(bytes);
    }
  }
  finish();
  return volumes;
}

void parseDfOutput(logger::Log& log, std::span<const std::string_view> fields, AssetLogicalVolume& record) {
  const auto figures = df::ParseFigures(fields, df::kFieldsThroughUsePercent);
  if (!figures) {
    log.Info(clar::CurrentTransactionID(),
             "%s : Command df did not returned the required data fields for the volume : %s ", kLogTag, record.Name);
    return;
  }
  // The three figures are set independently, so one unreadable column does not cost the volume the
  // other two.
  SetBlocks(log, figures->Size, record.DFSize, "%s : Error while parsing DFSize for the logical volume : %s ",
            record.Name);
  SetBlocks(log, figures->Used, record.UsedSpaceBytes,
            "%s : Error while parsing Used Space for the logical volume : %s ", record.Name);
  SetBlocks(log, figures->Available, record.FreeSpaceBytes,
            "%s : Error while parsing Free Space for the logical volume : %s ", record.Name);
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
  std::vector<VolumeLines> list = ParseVolumeList(output);
  std::vector<AssetLogicalVolume> volumes;
  volumes.reserve(list.size());
  for (VolumeLines& lines : list) {
    AssetLogicalVolume volume;
    // The device path becomes the record's name because addDfFigures passes Name to df; the short
    // LV name is kept as the description.
    volume.Name = std::move(lines.Path);
    volume.Description = std::move(lines.Name);
    // Capacity is in bytes while the df figures are in 1024-byte blocks: a Capacity of 1073741824
    // corresponds to 1048576 blocks.
    if (auto capacity = text::ParseInt<std::int64_t>(lines.Size)) {
      volume.Capacity = *capacity;
    } else {
      machine.Log->Error(clar::CurrentTransactionID(), clar::kFetchErrorCode,
                         "%s : Error while parsing Capacity for logical volume : %s ", kLogTag, volume.Name);
    }
    // A thin pool has no device to measure.
    if (!volume.Name.empty()) {
      addDfFigures(machine, volume);
    }
    volumes.push_back(std::move(volume));
  }
  return {std::move(volumes), nullptr};
}

}  // namespace plugin::dal::logicalvolume
