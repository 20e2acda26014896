/*
 * Assembles drive and partition records from several sources that may each fail on their own. Info
 * takes the disks from ListBlockDevices, describes each partition by matching its start sector
 * against the disk's partition table, asks the hardware lister's XML when the table gave no
 * description, and adds the space figures from df. When the listing holds no disk that
 * IsReportedDisk accepts, getDiskInfo builds plainer records from /proc/partitions instead.
 * Optical and floppy drives stay out of Info's listing and are turned into records by
 * PhysicalDrivesFrom.
 */
#include "dal/disk/DiskDal.h"

#include <algorithm>

#include <pugixml.hpp>

#include "common/clar/FetchErrorCode.h"
#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"
#include "dal/df/DfReport.h"
#include "dal/lshw/HwList.h"
#include "dal/partition/PartitionTable.h"

namespace plugin::dal::disk {

namespace {

constexpr const char* kTag = "DISK-INFO";
constexpr const char* kSysBlock = "/sys/block/";
constexpr const char* kProcPartitions = "/proc/partitions";
constexpr const char* kParseErrorCode = "Unable to Parse Data";
constexpr std::int64_t kBlockSize = 1024;

// All text inside an element, nested elements included.
std::string AllText(const pugi::xml_node& element) {
  return lshw::ElementText(element);
}

std::string ChildText(const pugi::xml_node& element, const char* name) {
  const pugi::xml_node child = element.child(name);
  return child ? AllText(child) : std::string();
}

const pugi::xpath_query& DiskQuery() {
  // The query is compiled on the first call and shared by later ones. It starts at the document
  // root, so it finds disk nodes at any depth below a parent element.
  static const pugi::xpath_query query("//*/node[contains(@id, 'disk')]");
  return query;
}
const pugi::xpath_query& VolumeQuery() {
  // Relative to the element it is run on, this finds direct children only. Because "logicalvolume"
  // contains "volume", a logical volume placed directly under a disk is taken as a volume too.
  static const pugi::xpath_query query("node[contains(@id, 'volume')]");
  return query;
}
const pugi::xpath_query& LogicalVolumeQuery() {
  static const pugi::xpath_query query("node[contains(@id, 'logicalvolume')]");
  return query;
}

// The figures of a df line that reaches the Available column; a figure
// that is not a number is logged and left 0.
DfFigures ParseDfFigures(const core::MachineContext& machine, const std::vector<std::string_view>& fields,
                         const std::string& partition) {
  DfFigures figures;
  const auto parsed = df::ParseFigures(fields, df::kFieldsThroughAvailable);
  // A report cut short of the Available column leaves all three figures 0 and logs nothing, unlike
  // a column that is there but holds no number.
  if (!parsed) {
    return figures;
  }
  // Each row ties a parsed column to the figure it fills and to its own message. The members are
  // references, so the loop writes straight into figures, and one bad column does not stop the
  // others.
  const struct {
    const std::optional<std::int64_t>& parsed;
    std::int64_t& value;
    const char* message;
  } columns[] = {
      {parsed->Size, figures.DFSize, "%s : Error while parsing DFSize for the drive partion : %s "},
      {parsed->Used, figures.UsedSpaceBytes, "%s : Error while parsing Used Space for the drive partion : %s "},
      {parsed->Available, figures.FreeSpaceBytes, "%s : Error while parsing Free Space for the drive partion : %s "},
  };
  for (const auto& column : columns) {
    if (column.parsed) {
      column.value = *column.parsed;
    } else {
      machine.Log->Error(clar::CurrentTransactionID(), kParseErrorCode, column.message, kTag, partition);
    }
  }
  return figures;
}

// The space figures of the file system on the partition. A df that fails
// costs only this partition its figures. A partition that is not mounted
// (swap, a volume group's disk, an extended partition) has none: df then
// describes the file system holding the device node, which is not its own.
DfFigures PartitionFigures(const core::MachineContext& machine, const std::string& partition) {
  const std::string device = "/dev/" + partition;
  auto [output, err] = df::RunDf(machine, device);
  if (err) {
    machine.Log->Error(
        clar::CurrentTransactionID(), clar::kFetchErrorCode,
        "%s : Unable to execute df command while getting the storage data for drive partion : %s ; error %v", kTag,
        partition, err);
    return {};
  }
  // The fields point into output, which therefore has to live until ParseDfFigures has read them.
  const auto fields = df::FieldsOfDevice(*machine.Files, output, device);
  if (!fields) {
    return {};
  }
  return ParseDfFigures(machine, *fields, partition);
}

// The description (and, for an extended partition, the size) a partition
// gets from the disk's partition table.
void DescribeFromTable(const partition::MbrEntries& entries, const partition::LogicalTypes& logical,
                       std::uint64_t start, asset::DrivePartition& record) {
  // The start sector is the key between the kernel's partition and the table. The entries hold the
  // primary and extended partitions, while logical holds those inside the extended one, found by
  // the same start. With no entries the loop does not run and the description stays empty for the
  // lister to fill.
  for (const partition::PhysicalPartitions& entry : entries) {
    if (entry.startSector == start) {
      record.Description = std::string(partition::PartitionTypeName(entry.partitionType));
      if (entry.partitionType == partition::kExtendedType) {
        // Linux shows an extended partition as a stub of at most 1 KiB, so the size the record got
        // from sysfs is replaced by the table's sector count in bytes.
        record.SizeBytes = static_cast<std::int64_t>(entry.partitionSize * partition::kSectorSize);
      }
    } else if (auto found = logical.find(start); found != logical.end()) {
      record.Description = found->second;
    }
  }
}

// Fills what belongs to the whole disk; the partitions, their count and their data are added by
// Info afterwards.
asset::AssetDrive DriveFromListing(const core::MachineContext& machine, const BlockDisk& disk) {
  asset::AssetDrive drive;
  drive.LogicalName = disk.Name;
  drive.SizeBytes = static_cast<std::int64_t>(disk.SizeBytes);
  drive.MediaType = std::string(DriveTypeText(disk.Type));
  drive.InterfaceType = std::string(StorageControllerText(disk.Controller));
  drive.Manufacturer = disk.Vendor;
  drive.Product = disk.Model;
  drive.SerialNumber = disk.SerialNumber;
  drive.Version = GetDiskVersion(machine, kSysBlock + disk.Name + "/device/rev");
  return drive;
}

bool IsKnown(const std::string& value) {
  return !value.empty() && value != kUnknown;
}

}  // namespace

// Walks three levels, disk, volume and logical volume, and copies the text of each into strings,
// so the result does not depend on the parsed document, which is gone on return. A child element
// that is missing gives empty text, and XML without disk nodes gives an empty list, not an error.
Result<std::vector<Disk>> hardwareFromText(std::string_view xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    return {{}, Errorf("XML syntax error at offset %d: %s", parsed.offset, parsed.description())};
  }
  std::vector<Disk> disks;
  for (const pugi::xpath_node& diskNode : DiskQuery().evaluate_node_set(document)) {
    const pugi::xml_node element = diskNode.node();
    Disk disk{ChildText(element, "description"),
              ChildText(element, "product"),
              ChildText(element, "serial"),
              ChildText(element, "size"),
              {}};
    for (const pugi::xpath_node& volumeNode : VolumeQuery().evaluate_node_set(element)) {
      const pugi::xml_node volumeElement = volumeNode.node();
      DskVolume volume{ChildText(volumeElement, "description"),
                       ChildText(volumeElement, "logicalname"),
                       ChildText(volumeElement, "size"),
                       {}};
      for (const pugi::xpath_node& logicalNode : LogicalVolumeQuery().evaluate_node_set(volumeElement)) {
        volume.LogicalVolumes.push_back(
            {ChildText(logicalNode.node(), "description"), ChildText(logicalNode.node(), "logicalname")});
      }
      disk.Volumes.push_back(std::move(volume));
    }
    disks.push_back(std::move(disk));
  }
  return {std::move(disks), nullptr};
}

Result<std::vector<Disk>> GetDisk(const core::MachineContext& machine) {
  auto [xml, err] = core::ListerClassOutput(machine, {"disk", "volume"}, core::diskQueryTimeout);
  if (err) {
    return {{}, err};
  }
  return hardwareFromText(xml);
}

bool NamesPartition(std::string_view logicalName, std::string_view partition) {
  // An empty name would equal what follows the slash in a logical name ending in "/", or an empty
  // logical name, and so pick up an unrelated description.
  if (partition.empty()) {
    return false;
  }
  const std::size_t slash = logicalName.rfind('/');
  // The whole last element is compared, so "/dev/sda1" names sda1 but "/dev/sda10" does not.
  // Without a slash the full text is compared.
  return logicalName.substr(slash == std::string_view::npos ? 0 : slash + 1) == partition;
}

// The first match in document order ends the search, a volume being tried before the logical
// volumes inside it. A match with an empty description is returned as such, the same result as no
// match.
std::string GetVolumeDescription(std::string_view partition, const std::vector<Disk>& disks) {
  for (const Disk& disk : disks) {
    for (const DskVolume& volume : disk.Volumes) {
      if (NamesPartition(volume.LogicalName, partition)) {
        return volume.Descr;
      }
      for (const LogicalVolume& logical : volume.LogicalVolumes) {
        if (NamesPartition(logical.LogicalName, partition)) {
          return logical.Descr;
        }
      }
    }
  }
  return {};
}

std::string GetDiskVersion(const core::MachineContext& machine, const std::string& path) {
  auto [content, err] = machine.Files->ReadFile(path);
  if (err) {
    return {};
  }
  // Only line ends are removed; blanks that pad the value in the file stay in the version.
  content.erase(std::remove(content.begin(), content.end(), '\n'), content.end());
  return content;
}

Result<std::uint64_t> getStartSectorOfPartition(const core::MachineContext& machine, const std::string& path) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.Separator = "\n";
  config.KeyField = 0;
  // Line ends are not dropped by the parser here, so one may still be attached to the value; it is
  // trimmed below before the number is parsed.
  config.IgnoreNewLine = false;
  auto [data, err] = machine.Util().GetFileData(config, path);
  if (err) {
    return {0, err};
  }
  // Both checks guard the front() calls: a file may give no line at all, or a line without values.
  if (data.Lines.empty()) {
    return {0, MakeError("No data in file")};
  }
  const auto& values = data.Lines.front().Values;
  if (values.empty()) {
    return {0, MakeError("No Value found")};
  }
  const std::string_view number = text::Trim(values.front(), "\n");
  auto parsed = text::ParseInt<std::int64_t>(number);
  if (!parsed) {
    return {0, Errorf("parsing %q: invalid syntax", number)};
  }
  return {static_cast<std::uint64_t>(*parsed), nullptr};
}

// Relies on the table's order, each disk directly followed by its partitions. For the names sda,
// sda1, sda2, sdb, the inner loop takes sda1 and sda2 into sda and stops with the index on sdb,
// which the outer loop then reads as the next disk.
std::vector<asset::AssetDrive> DrivesFromPartitionTable(const procParser::Data& data) {
  static constexpr std::string_view kDiskPrefixes[] = {"hd", "sd", "xvd", "sr", "nvme"};
  const auto nameOf = [](const procParser::Line& line) -> std::string_view {
    // The columns are major, minor, blocks and name. A shorter row gives an empty name, which is
    // skipped when looking for a disk and ends the partitions of the current one.
    return line.Values.size() >= 4 ? std::string_view(line.Values[3]) : std::string_view();
  };
  const auto isCandidate = [](std::string_view name) {
    return std::any_of(std::begin(kDiskPrefixes), std::end(kDiskPrefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
  };
  std::vector<asset::AssetDrive> drives;
  const auto& lines = data.Lines;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view name = nameOf(lines[i]);
    if (name.empty() || !isCandidate(name)) {
      ++i;
      continue;
    }
    asset::AssetDrive drive;
    drive.LogicalName = "/dev/" + std::string(name);
    // The kernel counts this table in blocks of 1024 bytes, not in sectors: 500 blocks make 512000
    // bytes. A count that is no number gives 0.
    drive.SizeBytes = text::ParseInt<std::int64_t>(lines[i].Values[2]).value_or(0) * kBlockSize;
    for (++i; i < lines.size(); ++i) {
      const std::string_view part = nameOf(lines[i]);
      if (part.empty() || !part.starts_with(name)) {
        break;
      }
      drive.Partitions.push_back("/dev/" + std::string(part));
    }
    drive.NumberOfPartitions = static_cast<std::int32_t>(drive.Partitions.size());
    drives.push_back(std::move(drive));
  }
  return drives;
}

Result<std::vector<asset::AssetDrive>> getDiskInfo(const core::MachineContext& machine) {
  auto [reader, err] = machine.Env->GetEnv()->GetFileReader(kProcPartitions);
  if (err) {
    return {{}, err};
  }
  procParser::Config config;
  config.ParserMode = procParser::ModeTabular;
  config.KeyField = 0;
  config.IgnoreNewLine = true;
  auto [data, parseErr] = machine.Parser->Parse(config, *reader);
  if (parseErr) {
    return {{}, parseErr};
  }
  return {DrivesFromPartitionTable(data), nullptr};
}

// Narrower than IsListedDevice: floppy and optical names are left out here, since
// PhysicalDrivesFrom handles them.
bool IsReportedDisk(std::string_view name) {
  return name.starts_with("sd") || name.starts_with("hd") || name.starts_with("vd") || IsNvmeNamespace(name) ||
         IsMmcDisk(name);
}

Result<std::vector<asset::AssetDrive>> Info(const core::MachineContext& machine) {
  // Without the lister the partitions are described from their tables only.
  std::vector<Disk> described = GetDisk(machine).value;
  auto [listing, err] = ListBlockDevices(*machine.Files);
  if (err) {
    return {{}, err};
  }
  std::vector<asset::AssetDrive> drives;
  // Turns true at the first reported disk. If it stays false, for example when the listing shows
  // only optical drives, /proc/partitions is read instead.
  bool accepted = false;
  for (const BlockDisk& disk : listing) {
    if (!IsReportedDisk(disk.Name)) {
      continue;
    }
    accepted = true;
    asset::AssetDrive drive = DriveFromListing(machine, disk);

    // An unreadable table (no permission, no signature) leaves the
    // descriptions to the lister.
    const std::string device = "/dev/" + disk.Name;
    auto [entries, tableErr] = partition::getMBRPartitions(*machine.Files, device);
    partition::LogicalTypes logical;
    if (!tableErr) {
      // Logical partitions are not in the main table but in a chain that begins at the extended
      // partition's start sector, so that entry has to be found first. Without one, logical stays
      // empty.
      const auto extended = std::find_if(entries.begin(), entries.end(), [](const partition::PhysicalPartitions& e) {
        return e.partitionType == partition::kExtendedType;
      });
      if (extended != entries.end()) {
        // What the chain gave before it broke is still right.
        logical = partition::getEbrPartitions(*machine.Files, device, extended->startSector).value;
      }
    }

    for (const BlockPartition& part : disk.Partitions) {
      asset::DrivePartition record;
      record.Name = part.Name;
      record.Label = part.MountPoint;
      record.FileSystem = part.Type;
      record.SizeBytes = static_cast<std::int64_t>(part.SizeBytes);
      auto [start, startErr] = getStartSectorOfPartition(machine, kSysBlock + disk.Name + "/" + part.Name + "/start");
      // Both the start sector and the table are needed for a match; if either is missing the
      // partition keeps its sysfs size and goes on to the lister's description.
      if (!startErr && !tableErr) {
        DescribeFromTable(entries, logical, start, record);
      }
      // The table has priority, and the lister is asked only when it left the description empty.
      if (record.Description.empty() && !part.Name.empty() && !described.empty()) {
        record.Description = GetVolumeDescription(part.Name, described);
      }
      const DfFigures figures = PartitionFigures(machine, part.Name);
      record.DFSize = figures.DFSize;
      record.UsedSpaceBytes = figures.UsedSpaceBytes;
      record.FreeSpaceBytes = figures.FreeSpaceBytes;
      // The name is copied before the record is moved into PartitionData on the next step;
      // swapped, the list would receive a moved-from string.
      drive.Partitions.push_back(record.Name);
      drive.PartitionData.push_back(std::move(record));
    }
    drive.NumberOfPartitions = static_cast<std::int32_t>(drive.PartitionData.size());
    drives.push_back(std::move(drive));
  }
  if (accepted) {
    return {std::move(drives), nullptr};
  }
  return getDiskInfo(machine);
}

Result<std::vector<asset::AssetDrive>> InfoWithContext(const model::AssetContext& /*context*/) {
  return Info(*core::LocalMachine());
}

// Keeps optical and floppy drives that report a size, each as one record with a single entry for
// the device itself. Other disks are skipped because Info reports them.
std::vector<asset::PhysicalDrive> PhysicalDrivesFrom(const core::MachineContext& machine,
                                                     const std::vector<BlockDisk>& disks) {
  std::vector<asset::PhysicalDrive> drives;
  for (const BlockDisk& disk : disks) {
    if (disk.SizeBytes == 0) {
      continue;  // an optical drive without a disc
    }
    std::string type;
    if (disk.Name.starts_with("sr")) {
      type = "Optical Disc Drive";
    } else if (disk.Name.starts_with("fd")) {
      type = "Floppy Disk";
    } else {
      continue;
    }
    asset::DrivePartition device;
    device.Name = disk.Name;
    // The listing fills gaps with the text "unknown", which is kept out of the record so that the
    // vendor stays empty.
    if (IsKnown(disk.Vendor)) {
      device.Description = disk.Vendor;
      device.Vendor = disk.Vendor;
    }
    if (IsKnown(disk.Model)) {
      device.Description += " " + disk.Model;
    }
    device.SizeBytes = static_cast<std::int64_t>(disk.SizeBytes);
    device.Version = GetDiskVersion(machine, kSysBlock + disk.Name + "/device/rev");
    asset::PhysicalDrive drive;
    drive.Type = std::move(type);
    drive.PartitionData.push_back(std::move(device));
    drives.push_back(std::move(drive));
  }
  return drives;
}

Result<std::vector<asset::PhysicalDrive>> GetPhysicalDrivesInfo(const core::MachineContext& machine) {
  auto [listing, err] = ListBlockDevices(*machine.Files);
  if (err) {
    return {{}, err};
  }
  return {PhysicalDrivesFrom(machine, listing), nullptr};
}

}  // namespace plugin::dal::disk
