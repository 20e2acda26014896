#pragma once

// The drive collector: one record per hard disk, SSD or NVMe namespace with
// its partitions, their type names (from the partition table, else from the
// hardware lister), file systems and space figures; and the physical-drive
// collector for optical and floppy drives.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/procParser/Parser.h"
#include "dal/core/MachineContext.h"
#include "dal/disk/BlockDevices.h"
#include "model/AssetContext.h"
#include "resourceModel/asset/AssetDrive.h"

namespace plugin::dal::disk {

namespace asset = resourceModel::asset;

// What the hardware lister says about disks and their volumes; used only
// to describe partitions.
struct LogicalVolume {
  std::string Descr;
  std::string LogicalName;
  bool operator==(const LogicalVolume&) const = default;
};
struct DskVolume {
  std::string Descr;
  std::string LogicalName;
  std::string Size;
  std::vector<LogicalVolume> LogicalVolumes;
  bool operator==(const DskVolume&) const = default;
};
struct Disk {
  std::string Descr;
  std::string Product;
  std::string Serial;
  std::string Size;
  std::vector<DskVolume> Volumes;
  bool operator==(const Disk&) const = default;
};

// The disks of the lister's XML ("-c disk,volume -xml"), with their volumes
// and the logical volumes inside those.
[[nodiscard]] Result<std::vector<Disk>> hardwareFromText(std::string_view xml);
// Runs the lister and reads its XML.
[[nodiscard]] Result<std::vector<Disk>> GetDisk(const core::MachineContext& machine);

// Whether a lister logical name ("/dev/sda1") names the partition (sda1):
// the whole name or its last path element, never a part of it (sda1 is not
// /dev/sda10).
[[nodiscard]] bool NamesPartition(std::string_view logicalName, std::string_view partition);
// The description of the first volume, or logical volume inside it, that
// names the partition; empty when none does.
[[nodiscard]] std::string GetVolumeDescription(std::string_view partition, const std::vector<Disk>& disks);

// The file's content without its line feeds; empty when it cannot be read.
[[nodiscard]] std::string GetDiskVersion(const core::MachineContext& machine, const std::string& path);

// The number on the first line of a sysfs "start" file.
[[nodiscard]] Result<std::uint64_t> getStartSectorOfPartition(const core::MachineContext& machine,
                                                              const std::string& path);

// The disks and partitions of /proc/partitions, parsed in tabular mode.
[[nodiscard]] std::vector<asset::AssetDrive> DrivesFromPartitionTable(const procParser::Data& data);
// The fall-back used when the block-device listing accepts no disk.
[[nodiscard]] Result<std::vector<asset::AssetDrive>> getDiskInfo(const core::MachineContext& machine);

// The space figures of one partition from `df -T` output without its
// header line: size, used and free in 1024-byte blocks.
struct DfFigures {
  std::int64_t DFSize = 0;
  std::int64_t UsedSpaceBytes = 0;
  std::int64_t FreeSpaceBytes = 0;
};

// Whether the drive collector reports a disk of this name: SCSI, IDE and
// virtio disks, NVMe namespaces and whole SD/eMMC devices.
[[nodiscard]] bool IsReportedDisk(std::string_view name);

// The drive collector.
[[nodiscard]] Result<std::vector<asset::AssetDrive>> Info(const core::MachineContext& machine);
// The drive collector on the machine the program runs on; the request's
// context is not needed.
[[nodiscard]] Result<std::vector<asset::AssetDrive>> InfoWithContext(const model::AssetContext& context);

// The optical and floppy drives of a listing that hold a medium.
[[nodiscard]] std::vector<asset::PhysicalDrive> PhysicalDrivesFrom(const core::MachineContext& machine,
                                                                   const std::vector<BlockDisk>& disks);
// The physical-drive collector.
[[nodiscard]] Result<std::vector<asset::PhysicalDrive>> GetPhysicalDrivesInfo(const core::MachineContext& machine);

// The collectors bound to one machine.
class DskDalImpl final {
 public:
  explicit DskDalImpl(std::shared_ptr<const core::MachineContext> machine) : machine_(std::move(machine)) {}

  [[nodiscard]] Result<std::vector<asset::AssetDrive>> Info() const { return disk::Info(*machine_); }
  [[nodiscard]] Result<std::vector<asset::PhysicalDrive>> GetPhysicalDrivesInfo() const {
    return disk::GetPhysicalDrivesInfo(*machine_);
  }
  [[nodiscard]] Result<std::vector<Disk>> GetDisk() const { return disk::GetDisk(*machine_); }

 private:
  std::shared_ptr<const core::MachineContext> machine_;
};

}  // namespace plugin::dal::disk
