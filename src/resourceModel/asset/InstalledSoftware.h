/*
 * Defines three plain data records whose Fields functions pair a key string with a member, so one
 * list describes the record to whatever visitor is passed in. Each struct derives from Record
 * instantiated with itself, which lets the base reach Fields without virtual calls. The order of
 * the Field calls is the order in which a visitor meets the keys. A new member is picked up by the
 * defaulted comparison on its own, but reaches visitors only once it has a line in Fields.
 */
#pragma once

// Installed software, licence and anti-virus records.

#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One installed software package.
struct InstalledSoftware final : Record<InstalledSoftware> {
  std::string Name;
  std::string Publisher;
  std::string Version;
  plugin::Time InstallDate;
  std::string UserName;
  plugin::Time LastAccessDateTime;
  std::string Kind;
  std::string Intel64Bit;
  std::string GetInfoString;
  std::string AppStore;
  std::string Location;
  std::string InstalledSizeBytes;

  // Self is deduced, so the same body accepts a const record to read from and a mutable one to
  // fill.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("name", r.Name, Omit::Empty);
    v.Field("publisher", r.Publisher, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
    v.Field("installDate", r.InstallDate, Omit::Empty);
    v.Field("userName", r.UserName, Omit::Empty);
    v.Field("lastAccessDateTime", r.LastAccessDateTime, Omit::Empty);
    v.Field("kind", r.Kind, Omit::Empty);
    v.Field("intel64Bit", r.Intel64Bit, Omit::Empty);
    v.Field("getInfoString", r.GetInfoString, Omit::Empty);
    v.Field("appStore", r.AppStore, Omit::Empty);
    v.Field("location", r.Location, Omit::Empty);
    v.Field("installedSizeBytes", r.InstalledSizeBytes, Omit::Empty);
  }

  bool operator==(const InstalledSoftware&) const = default;
};

// One software licence entry.
struct SoftwareLicenses final : Record<SoftwareLicenses> {
  std::string ProductName;
  std::string ProductID;
  std::string ProductKey;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("productName", r.ProductName, Omit::Empty);
    v.Field("productID", r.ProductID, Omit::Empty);
    v.Field("productKey", r.ProductKey, Omit::Empty);
  }

  bool operator==(const SoftwareLicenses&) const = default;
};

// One anti-virus product.
struct AssetAntiVirus final : Record<AssetAntiVirus> {
  std::string Name;
  std::string Version;
  std::string ApplicationName;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // Unlike the two records above, these keys carry no Omit::Empty mark.
    v.Field("name", r.Name);
    v.Field("version", r.Version);
    v.Field("applicationName", r.ApplicationName);
  }

  bool operator==(const AssetAntiVirus&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
extern template class Record<asset::InstalledSoftware>;
extern template class Record<asset::SoftwareLicenses>;
extern template class Record<asset::AssetAntiVirus>;
}  // namespace plugin::resourceModel
