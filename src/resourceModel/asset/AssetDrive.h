/*
 * Describes storage as plain value records, each with one Fields function that lists its keys.
 * Every struct passes itself to Record as the template argument, which lets the shared writing and
 * reading code reach that listing. DrivePartition is held by value in lists of AssetDrive and
 * PhysicalDrive, so its definition has to stay ahead of theirs.
 */
#pragma once

// Drive, partition and logical volume records.

#include <cstdint>
#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One partition of a drive; sizes in bytes, written as 0 when unknown. Writable is a text.
struct DrivePartition final : Record<DrivePartition> {
  std::string Name;
  std::string Label;
  std::string FileSystem;
  std::string Description;
  std::int64_t SizeBytes = 0;
  std::string Writable;
  std::string MountPoint;
  std::int64_t DFSize = 0;
  std::int64_t FreeSpaceBytes = 0;
  std::int64_t UsedSpaceBytes = 0;
  std::string Version;
  std::string Vendor;

  // Self is deduced from the argument: a const record hands out const members for writing, a
  // non-const one hands out members that can be filled. One listing therefore keeps both
  // directions on the same keys.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("name", r.Name, Omit::Empty);
    v.Field("label", r.Label, Omit::Empty);
    v.Field("fileSystem", r.FileSystem, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
    // From here down Omit::Empty is not passed, so an unset size appears as 0 and an unset text as
    // an empty text.
    v.Field("sizeBytes", r.SizeBytes);
    v.Field("writable", r.Writable);
    v.Field("mountPoint", r.MountPoint);
    v.Field("dfsize", r.DFSize);
    v.Field("freeSpaceBytes", r.FreeSpaceBytes);
    v.Field("usedSpaceBytes", r.UsedSpaceBytes);
    v.Field("version", r.Version);
    v.Field("vendor", r.Vendor);
  }

  // A member added to the struct joins this comparison by itself, but it stays out of the written
  // form until Fields gets a line for it.
  bool operator==(const DrivePartition&) const = default;
};

// One disk drive: Partitions holds the partition names, PartitionData the partition records.
struct AssetDrive final : Record<AssetDrive> {
  std::string Product;
  std::string Manufacturer;
  std::string MediaType;
  std::string InterfaceType;
  std::string LogicalName;
  std::string SerialNumber;
  std::vector<std::string> Partitions;
  std::int64_t SizeBytes = 0;
  // Stored on its own, not derived from either list. Code that adds two entries to Partitions must
  // also set this to 2, or the record still says 0.
  std::int32_t NumberOfPartitions = 0;
  std::vector<DrivePartition> PartitionData;
  std::string LinkSpeed;
  std::string NLinkSpeed;
  std::string Description;
  std::string NativeCmdQ;
  std::string Model;
  std::string DiskRevision;
  std::string QueueDepth;
  std::string RemovableMedia;
  std::string DetachableDrive;
  std::string DiskBSDName;
  std::string RotationRate;
  std::string MediumType;
  std::string BayName;
  std::string PartMapType;
  std::string SmartStatus;
  std::string Version;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("product", r.Product, Omit::Empty);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("mediaType", r.MediaType, Omit::Empty);
    v.Field("interfaceType", r.InterfaceType, Omit::Empty);
    v.Field("logicalName", r.LogicalName, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("partitions", r.Partitions, Omit::Empty);
    // This key and numberOfPartitions are the only two without Omit::Empty: a default drive yields
    // sizeBytes 0, numberOfPartitions 0 and nothing else.
    v.Field("sizeBytes", r.SizeBytes);
    v.Field("numberOfPartitions", r.NumberOfPartitions);
    v.Field("partitionData", r.PartitionData, Omit::Empty);
    v.Field("linkSpeed", r.LinkSpeed, Omit::Empty);
    v.Field("nLinkSpeed", r.NLinkSpeed, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
    v.Field("nativeCmdQ", r.NativeCmdQ, Omit::Empty);
    v.Field("model", r.Model, Omit::Empty);
    v.Field("diskRevision", r.DiskRevision, Omit::Empty);
    v.Field("queueDepth", r.QueueDepth, Omit::Empty);
    v.Field("removableMedia", r.RemovableMedia, Omit::Empty);
    // The key is shorter than the member name. The string is what ends up in the data, so renaming
    // the member is harmless to consumers while editing the string is not.
    v.Field("detachable", r.DetachableDrive, Omit::Empty);
    v.Field("diskBSDName", r.DiskBSDName, Omit::Empty);
    v.Field("rotationRate", r.RotationRate, Omit::Empty);
    v.Field("mediumType", r.MediumType, Omit::Empty);
    v.Field("bayName", r.BayName, Omit::Empty);
    v.Field("partMapType", r.PartMapType, Omit::Empty);
    v.Field("smartStatus", r.SmartStatus, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
  }

  bool operator==(const AssetDrive&) const = default;
};

// One physical drive as a type and its partitions.
struct PhysicalDrive final : Record<PhysicalDrive> {
  std::string Type;
  std::vector<DrivePartition> PartitionData;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("type", r.Type, Omit::Empty);
    v.Field("partitionData", r.PartitionData, Omit::Empty);
  }

  bool operator==(const PhysicalDrive&) const = default;
};

// One logical volume; sizes in bytes.
struct AssetLogicalVolume final : Record<AssetLogicalVolume> {
  std::string Name;
  std::string Description;
  std::int64_t Capacity = 0;
  std::int64_t DFSize = 0;
  std::int64_t FreeSpaceBytes = 0;
  std::int64_t UsedSpaceBytes = 0;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("name", r.Name, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
    // Here the sizes do pass Omit::Empty, unlike those of DrivePartition. With Capacity 1000,
    // UsedSpaceBytes 1000 and FreeSpaceBytes 0, the keys capacity and usedSpaceBytes appear and
    // freeSpaceBytes does not.
    v.Field("capacity", r.Capacity, Omit::Empty);
    v.Field("dfsize", r.DFSize, Omit::Empty);
    v.Field("freeSpaceBytes", r.FreeSpaceBytes, Omit::Empty);
    v.Field("usedSpaceBytes", r.UsedSpaceBytes, Omit::Empty);
  }

  bool operator==(const AssetLogicalVolume&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// These lines keep including files from instantiating the Record members again. A new record needs
// a line here and its counterpart in the .cpp; with this one alone, uses of those members can fail
// to link.
extern template class Record<asset::DrivePartition>;
extern template class Record<asset::AssetDrive>;
extern template class Record<asset::PhysicalDrive>;
extern template class Record<asset::AssetLogicalVolume>;
}  // namespace plugin::resourceModel
