/*
 * Groups the identity data of a machine into separate records for firmware, main board and system.
 * TPM modules hang below the main board as a list, while the firmware and system records stand
 * alone and are not linked to it here. Each record names its keys in Fields, which Record uses in
 * both directions. Most values are optional texts, and the few keys that stay present when unset
 * are marked by the lack of Omit::Empty.
 */
#pragma once

// The firmware, main board and machine records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// The firmware of the machine; SmbiosVersion is the version of the firmware tables the values came from.
struct AssetBios final : Record<AssetBios> {
  std::string Product;
  std::string Manufacturer;
  std::string Version;
  std::string SerialNumber;
  std::string SmbiosVersion;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("product", r.Product, Omit::Empty);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("smbiosVersion", r.SmbiosVersion, Omit::Empty);
  }

  bool operator==(const AssetBios&) const = default;
};

// One trusted platform module.
struct TpmDetails final : Record<TpmDetails> {
  std::string ManufacturerIdTxt;
  std::string ManufacturerVersion;
  std::string ManufacturerVersionInfo;
  bool IsEnabled_InitialValue = false;
  std::string SpecVersion;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // The key drops the Txt ending of the member, just as isEnabled below drops _InitialValue.
    v.Field("manufacturerId", r.ManufacturerIdTxt, Omit::Empty);
    v.Field("manufacturerVersion", r.ManufacturerVersion, Omit::Empty);
    v.Field("manufacturerVersionInfo", r.ManufacturerVersionInfo, Omit::Empty);
    // Written for false too, so every module in the list carries at least this key.
    v.Field("isEnabled", r.IsEnabled_InitialValue);
    v.Field("specVersion", r.SpecVersion, Omit::Empty);
  }

  bool operator==(const TpmDetails&) const = default;
};

// The main board.
struct AssetBaseBoard final : Record<AssetBaseBoard> {
  std::string Product;
  std::string Manufacturer;
  std::string Model;
  std::string SerialNumber;
  std::string Version;
  std::string Name;
  plugin::Time InstallDate;
  std::string HardwareUUID;
  // The asset:: prefix is needed because the member has the same name as its element type; without
  // it the name would change meaning inside the struct and compilers may reject it.
  std::vector<asset::TpmDetails> TpmDetails;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("product", r.Product, Omit::Empty);
    // The one key of the board without Omit::Empty: a board with no manufacturer still yields it
    // with an empty text.
    v.Field("manufacturer", r.Manufacturer);
    v.Field("model", r.Model, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("installDate", r.InstallDate, Omit::Empty);
    v.Field("hardwareUUID", r.HardwareUUID, Omit::Empty);
    v.Field("tpmDetails", r.TpmDetails, Omit::Empty);
  }

  // TpmDetails takes part as an ordered list, so the same modules in another order make two boards
  // unequal.
  bool operator==(const AssetBaseBoard&) const = default;
};

// The machine as a whole. ChassisTypes is null when no list was made and [] when the list is empty.
struct AssetSystem final : Record<AssetSystem> {
  std::string Product;
  std::string Model;
  std::string TimeZone;
  std::string TimeZoneDescription;
  std::string SerialNumber;
  std::string SystemName;
  std::string Category;
  std::string Domain;
  std::int32_t DomainRole = 0;
  // Reset or never assigned means no list was made; assigning an empty vector means a list was
  // made with nothing in it. Check has_value() before reading the vector.
  std::optional<std::vector<std::int32_t>> ChassisTypes;
  std::string Chassis;
  std::string HypervisorName;
  std::string TimeZoneLocation;
  std::string SystemType;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("product", r.Product, Omit::Empty);
    v.Field("model", r.Model, Omit::Empty);
    v.Field("timeZone", r.TimeZone, Omit::Empty);
    v.Field("timeZoneDescription", r.TimeZoneDescription, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("systemName", r.SystemName);
    v.Field("category", r.Category, Omit::Empty);
    v.Field("domain", r.Domain, Omit::Empty);
    v.Field("domainRole", r.DomainRole);
    // Omit::Empty must stay off here, since null and [] are meant to be told apart. A default
    // record yields systemName, domainRole 0, chassisTypes null, hypervisorName and systemType,
    // and no other key.
    v.Field("chassisTypes", r.ChassisTypes);
    v.Field("chassis", r.Chassis, Omit::Empty);
    v.Field("hypervisorName", r.HypervisorName);
    v.Field("timeZoneLocation", r.TimeZoneLocation, Omit::Empty);
    v.Field("systemType", r.SystemType);
  }

  // The two states of ChassisTypes differ here as well: an unset list is not equal to an empty
  // one.
  bool operator==(const AssetSystem&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// The lines sit in the namespace of Record, not in asset, because an explicit instantiation that
// names the template without qualification has to appear there.
extern template class Record<asset::AssetBios>;
extern template class Record<asset::TpmDetails>;
extern template class Record<asset::AssetBaseBoard>;
extern template class Record<asset::AssetSystem>;
}  // namespace plugin::resourceModel
