#pragma once

// The machine's block devices as the kernel and udev describe them: disks
// from /sys/block with their partitions, vendor, model and serial number
// (udev database), and each partition's mount point and file-system type
// from the mount table.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"

namespace plugin::dal::disk {

enum class DriveType : int { Unknown = 0, HDD = 1, FDD = 2, ODD = 3, SSD = 4 };
enum class StorageController : int { Unknown = 0, IDE = 1, SCSI = 2, NVMe = 3, Virtio = 4 };

[[nodiscard]] std::string_view DriveTypeText(DriveType type);
[[nodiscard]] std::string_view StorageControllerText(StorageController controller);

// The text given for a vendor, model or serial number nobody reported.
inline constexpr std::string_view kUnknown = "unknown";

struct BlockPartition {
  std::string Name;  // sda1
  std::uint64_t SizeBytes = 0;
  std::string MountPoint;  // empty when not mounted
  std::string Type;        // file-system type from the mount table

  bool operator==(const BlockPartition&) const = default;
};

struct BlockDisk {
  std::string Name;  // sda
  std::uint64_t SizeBytes = 0;
  DriveType Type = DriveType::Unknown;
  StorageController Controller = StorageController::Unknown;
  std::string Vendor = std::string(kUnknown);
  std::string Model = std::string(kUnknown);
  std::string SerialNumber = std::string(kUnknown);
  std::vector<BlockPartition> Partitions;  // in name order

  bool operator==(const BlockDisk&) const = default;
};

// Whether the listing reports a device of this kernel name: floppy, SCSI,
// IDE, virtio and optical names, NVMe namespaces (nvme0n1, not nvme0n1p1 or
// nvme0) and whole SD/eMMC devices (mmcblk0, not mmcblk0p1).
[[nodiscard]] bool IsListedDevice(std::string_view name);
// Whether the name is a whole SD or eMMC device: mmcblk<number>.
[[nodiscard]] bool IsMmcDisk(std::string_view name);
// Whether the name is an eMMC boot or replay-protected area (mmcblk0boot0,
// mmcblk0rpmb): hardware regions, neither disks nor partitions.
[[nodiscard]] bool IsEmmcHardwareArea(std::string_view name);
// Whether the name is an NVMe namespace: nvme<number>n<number>.
[[nodiscard]] bool IsNvmeNamespace(std::string_view name);
[[nodiscard]] DriveType DriveTypeOf(std::string_view name, bool rotational);
[[nodiscard]] StorageController StorageControllerOf(std::string_view name);

struct MountEntry {
  std::string Device;
  std::string MountPoint;
  std::string Type;

  bool operator==(const MountEntry&) const = default;
};
// The lines of a mount table (/etc/mtab, /proc/mounts), the octal escapes
// of blanks and other awkward characters in the paths decoded.
[[nodiscard]] std::vector<MountEntry> ParseMountTable(std::string_view table);

// Lists the block devices. Fails only when /sys/block cannot be listed;
// a value that cannot be read is left at its default.
[[nodiscard]] Result<std::vector<BlockDisk>> ListBlockDevices(const env::FileSystem& files);

}  // namespace plugin::dal::disk
