/*
 * Builds the list of disks by walking /sys/block and joining what sysfs, the udev records and the
 * mount table say about each name. ListBlockDevices parses the mount table once, filters the names
 * with IsListedDevice, fills a BlockDisk for each, and hands the parsed mounts to ListPartitions
 * for the partitions below it. The name tests and classifiers work on the kernel name alone and
 * touch no file, so other code can call them on their own.
 */
#include "dal/disk/BlockDevices.h"

#include <algorithm>
#include <utility>

#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "dal/core/UdevDatabase.h"

namespace plugin::dal::disk {

namespace {

constexpr const char* kSysBlock = "/sys/block";
constexpr const char* kMountTable = "/etc/mtab";
// The kernel counts block-device sizes in 512-byte sectors whatever the
// device's own sector size.
constexpr std::uint64_t kKernelSector = 512;
// SD cards and eMMC: mmcblk0, its partitions mmcblk0p1..., and on eMMC the
// hardware boot and replay-protected areas mmcblk0boot0, mmcblk0rpmb.
constexpr std::string_view kMmcPrefix = "mmcblk";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), text::IsAsciiDigit);
}

// An unreadable file and a blank one both come back as empty text, so callers need a single test
// for "no value".
std::string ReadTrimmed(const env::FileSystem& files, const std::string& path) {
  auto [content, err] = files.ReadFile(path);
  return err ? std::string() : std::string(text::TrimSpace(content));
}

std::uint64_t ReadSectorCount(const env::FileSystem& files, const std::string& path) {
  // A size file holding 2048 gives 2048 * 512 = 1048576 bytes; one that is missing or not a number
  // gives 0.
  return text::ParseInt<std::uint64_t>(ReadTrimmed(files, path)).value_or(0) * kKernelSector;
}

std::string KnownOr(std::string value) {
  return value.empty() ? std::string(kUnknown) : std::move(value);
}

// "\040" and the like stand for the characters the table cannot hold.
std::string DecodeOctalEscapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash counts as an escape only with three octal digits after it: "\040" is octal 40,
    // decimal 32, a blank. A backslash that starts no such escape is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(text::ParseInt<int>(digits, 8).value_or(0));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<BlockPartition> ListPartitions(const env::FileSystem& files, const std::string& disk,
                                           const std::vector<MountEntry>& mounts) {
  std::vector<BlockPartition> partitions;
  const std::string dir = std::string(kSysBlock) + "/" + disk;
  auto [entries, err] = files.ListDirectory(dir);
  if (err) {
    return partitions;
  }
  for (const std::string& entry : entries) {
    std::string path = dir;
    path.append("/").append(entry);
    // A disk's directory mixes partitions (sda1 under sda) with attributes such as queue and size,
    // so an entry must extend the disk's name and be a directory. The eMMC areas also extend it,
    // mmcblk0boot0 under mmcblk0, and need their own test.
    if (entry.size() <= disk.size() || !entry.starts_with(disk) || IsEmmcHardwareArea(entry) ||
        !files.IsDirectory(path)) {
      continue;
    }
    BlockPartition partition;
    partition.Name = entry;
    partition.SizeBytes = ReadSectorCount(files, path + "/size");
    const std::string device = "/dev/" + entry;
    // The first line of the table for the device wins, and the match is by exact text: a table
    // that names the device through a link leaves the partition without a mount point.
    const auto mount =
        std::find_if(mounts.begin(), mounts.end(), [&](const MountEntry& m) { return m.Device == device; });
    if (mount != mounts.end()) {
      partition.MountPoint = mount->MountPoint;
      partition.Type = mount->Type;
    }
    partitions.push_back(std::move(partition));
  }
  return partitions;
}

}  // namespace

std::string_view DriveTypeText(DriveType type) {
  switch (type) {
    case DriveType::HDD: return "HDD";
    case DriveType::FDD: return "FDD";
    case DriveType::ODD: return "ODD";
    case DriveType::SSD: return "SSD";
    case DriveType::Unknown: break;
  }
  return "Unknown";
}

std::string_view StorageControllerText(StorageController controller) {
  switch (controller) {
    case StorageController::IDE: return "IDE";
    case StorageController::SCSI: return "SCSI";
    case StorageController::NVMe: return "NVMe";
    case StorageController::Virtio: return "virtio";
    case StorageController::Unknown: break;
  }
  return "Unknown";
}

bool IsNvmeNamespace(std::string_view name) {
  if (!name.starts_with("nvme")) {
    return false;
  }
  // After "nvme", the text splits at the first "n": "0n1" gives "0" and "1", "0n1p1" gives "0" and
  // "1p1", which fails the digit test, and "0" does not split.
  const auto halves = text::SplitOnce(name.substr(4), "n");
  return halves && AllDigits(halves->first) && AllDigits(halves->second);
}

bool IsMmcDisk(std::string_view name) {
  return name.starts_with(kMmcPrefix) && AllDigits(name.substr(kMmcPrefix.size()));
}

bool IsEmmcHardwareArea(std::string_view name) {
  if (!name.starts_with(kMmcPrefix)) {
    return false;
  }
  text::Lexer rest(name.substr(kMmcPrefix.size()));
  // The device number must be there and something must follow it: mmcblk0 ends after its digits,
  // and mmcblk0p1 leaves "p1", which is neither area.
  if (rest.ConsumeWhile(text::IsAsciiDigit).empty() || rest.IsEof()) {
    return false;
  }
  const std::string_view area = rest.Remaining();
  return area == "rpmb" || (area.starts_with("boot") && AllDigits(area.substr(4)));
}

bool IsListedDevice(std::string_view name) {
  for (const std::string_view prefix : {"fd", "sd", "hd", "vd", "sr"}) {
    if (name.starts_with(prefix)) {
      return true;
    }
  }
  return IsNvmeNamespace(name) || IsMmcDisk(name);
}

DriveType DriveTypeOf(std::string_view name, bool rotational) {
  // The flag is tested before the name, so the prefixes tell apart only devices that the kernel
  // marks as rotational.
  if (!rotational) {
    return DriveType::SSD;
  }
  if (name.starts_with("fd")) {
    return DriveType::FDD;
  }
  if (name.starts_with("sr")) {
    return DriveType::ODD;
  }
  return DriveType::HDD;
}

StorageController StorageControllerOf(std::string_view name) {
  if (name.starts_with("sd") || name.starts_with("sr")) {
    return StorageController::SCSI;
  }
  if (name.starts_with("hd")) {
    return StorageController::IDE;
  }
  if (name.starts_with("vd")) {
    return StorageController::Virtio;
  }
  if (name.starts_with("nvme")) {
    return StorageController::NVMe;
  }
  return StorageController::Unknown;
}

std::vector<MountEntry> ParseMountTable(std::string_view table) {
  std::vector<MountEntry> entries;
  for (const std::string_view line : text::Split(table, '\n')) {
    // Splitting comes before decoding: "/mnt/my\040disk" has to stay one field until its escape
    // becomes a blank.
    const auto fields = text::SplitBlanks(line);
    if (fields.size() < 3 || fields[0].starts_with('#')) {
      continue;
    }
    entries.push_back({DecodeOctalEscapes(fields[0]), DecodeOctalEscapes(fields[1]), std::string(fields[2])});
  }
  return entries;
}

Result<std::vector<BlockDisk>> ListBlockDevices(const env::FileSystem& files) {
  auto [names, err] = files.ListDirectory(kSysBlock);
  if (err) {
    return {{}, err};
  }
  auto [table, tableErr] = files.ReadFile(kMountTable);
  // Without a mount table the disks are still listed, with no partition shown as mounted.
  const std::vector<MountEntry> mounts = tableErr ? std::vector<MountEntry>{} : ParseMountTable(table);

  std::vector<BlockDisk> disks;
  for (const std::string& name : names) {
    if (!IsListedDevice(name)) {
      continue;
    }
    const std::string dir = std::string(kSysBlock) + "/" + name;
    BlockDisk disk;
    disk.Name = name;
    disk.SizeBytes = ReadSectorCount(files, dir + "/size");
    disk.Type = DriveTypeOf(name, ReadTrimmed(files, dir + "/queue/rotational") == "1");
    disk.Controller = StorageControllerOf(name);
    disk.Vendor = KnownOr(ReadTrimmed(files, dir + "/device/vendor"));
    if (const std::string numbers = ReadTrimmed(files, dir + "/dev"); !numbers.empty()) {
      // Udev files a block device's record under "b" and its numbers, so a dev file holding 8:0
      // leads to the record b8:0.
      auto [properties, recordErr] = core::ReadUdevProperties(files, "b" + numbers);
      if (!recordErr) {
        if (auto model = properties.find("ID_MODEL"); model != properties.end()) {
          disk.Model = KnownOr(model->second);
        }
        if (auto serial = properties.find("ID_SERIAL_SHORT"); serial != properties.end()) {
          disk.SerialNumber = KnownOr(serial->second);
        }
      }
    }
    disk.Partitions = ListPartitions(files, name, mounts);
    disks.push_back(std::move(disk));
  }
  return {std::move(disks), nullptr};
}

}  // namespace plugin::dal::disk
