/*
 * Holds processor and memory module data as two independent value records. Each gives its members
 * to a visitor through Fields, which decides by Omit::Empty whether an unset value still gets its
 * key. Numbers that can be counted or measured are numeric members, while cache sizes and the
 * memory speed stay texts.
 */
#pragma once

// Processor and memory module records.

#include <cstdint>
#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One processor package; its counts are written even when unknown (0).
struct AssetProcessor final : Record<AssetProcessor> {
  std::string Product;
  std::int32_t NumberOfProcessors = 0;
  std::int32_t NumberOfCores = 0;
  double ClockSpeedMhz = 0;
  std::int32_t Family = 0;
  std::string Manufacturer;
  std::string ProcessorType;
  std::string SerialNumber;
  std::int32_t Level = 0;
  std::string L2Cache;
  std::string L3Cache;
  std::string BootRom;
  // Not calculated from NumberOfCores or NumberOfProcessors; each count is set separately, and
  // nothing here checks that they agree.
  std::int32_t NumberOfLogicalProcessors = 0;
  std::string Version;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("product", r.Product, Omit::Empty);
    v.Field("numberOfProcessors", r.NumberOfProcessors);
    v.Field("numberOfCores", r.NumberOfCores);
    v.Field("clockSpeedMhz", r.ClockSpeedMhz);
    v.Field("family", r.Family);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("processorType", r.ProcessorType, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("level", r.Level);
    v.Field("l2Cache", r.L2Cache, Omit::Empty);
    v.Field("l3Cache", r.L3Cache, Omit::Empty);
    v.Field("bootRom", r.BootRom, Omit::Empty);
    v.Field("numberOfLogicalProcessors", r.NumberOfLogicalProcessors);
    // Unlike the other texts of this record, version is written even when empty.
    v.Field("version", r.Version);
  }

  // ClockSpeedMhz is compared as an exact double, so 2400.0 and 2400.01 make two processors
  // unequal, and a NaN makes a record unequal even to itself.
  bool operator==(const AssetProcessor&) const = default;
};

// One memory module; sizes in bytes, widths in bits.
struct PhysicalMemory final : Record<PhysicalMemory> {
  std::string Manufacturer;
  std::string SerialNumber;
  std::uint64_t SizeBytes = 0;
  std::string ECC;
  std::string Slot;
  std::string Type;
  std::string Speed;
  std::string Status;
  std::string PartNumber;
  std::uint64_t TotalWidth = 0;
  std::uint64_t DataWidth = 0;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("sizeBytes", r.SizeBytes);
    v.Field("ecc", r.ECC, Omit::Empty);
    v.Field("slot", r.Slot, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("speed", r.Speed, Omit::Empty);
    v.Field("status", r.Status, Omit::Empty);
    v.Field("partNumber", r.PartNumber, Omit::Empty);
    // The widths pass Omit::Empty but sizeBytes does not. A module with only DataWidth set to 64
    // yields sizeBytes 0 and datawidth 64, with no totalwidth. Both width keys are all lower case,
    // unlike the member names.
    v.Field("totalwidth", r.TotalWidth, Omit::Empty);
    v.Field("datawidth", r.DataWidth, Omit::Empty);
  }

  bool operator==(const PhysicalMemory&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// Both records of this header need their own line, matched by one in AssetProcessor.cpp.
extern template class Record<asset::AssetProcessor>;
extern template class Record<asset::PhysicalMemory>;
}  // namespace plugin::resourceModel
