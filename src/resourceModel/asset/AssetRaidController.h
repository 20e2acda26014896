#pragma once

// RAID records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One hardware RAID array or disk; Capacity as the controller reports it.
struct HardwareRaidInfo final : Record<HardwareRaidInfo> {
  std::string Type;
  std::string SerialNumber;
  std::string Capacity;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("type", r.Type, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("capacity", r.Capacity, Omit::Empty);
  }

  bool operator==(const HardwareRaidInfo&) const = default;
};

// Hardware RAID totals.
struct HardwareRaidController final : Record<HardwareRaidController> {
  std::vector<asset::HardwareRaidInfo> HardwareRaidInfo;
  std::int64_t TotalSpace = 0;
  std::int64_t UsedSpace = 0;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("hardwareRaidInfo", r.HardwareRaidInfo, Omit::Empty);
    v.Field("totalSpace", r.TotalSpace, Omit::Empty);
    v.Field("usedSpace", r.UsedSpace, Omit::Empty);
  }

  bool operator==(const HardwareRaidController&) const = default;
};

// The RAID state of the machine. The hardware totals carry no key of their own: their keys
// appear in this object after vendor when present.
struct AssetRaidController final : Record<AssetRaidController> {
  std::string SoftwareRaid;
  std::string HardwareRaid;
  std::string Vendor;
  std::optional<asset::HardwareRaidController> HardwareRaidController;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("softwareRaid", r.SoftwareRaid, Omit::Empty);
    v.Field("hardwareRaid", r.HardwareRaid, Omit::Empty);
    v.Field("vendor", r.Vendor, Omit::Empty);
    v.Include(r.HardwareRaidController);
  }

  bool operator==(const AssetRaidController&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
extern template class Record<asset::HardwareRaidInfo>;
extern template class Record<asset::HardwareRaidController>;
extern template class Record<asset::AssetRaidController>;
}  // namespace plugin::resourceModel
