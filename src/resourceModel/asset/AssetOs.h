/*
 * Describes an installed operating system as a single record, almost wholly of texts. Fields maps
 * each member to its key, and Record uses that listing to write and read it. plugin::Time comes in
 * through Record.h, the only project header included here.
 */
#pragma once

#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// The operating system.
struct AssetOs final : Record<AssetOs> {
  std::string Product;
  std::string Manufacturer;
  std::string OsLanguage;
  std::string SerialNumber;
  std::string Version;
  plugin::Time InstallDate;
  std::string Type;
  std::string Arch;
  std::string ServicePack;
  std::string OsInstalledDrive;
  std::string BuildNumber;
  std::string ProductID;
  std::string ProductKey;
  std::string BootVolume;
  std::string BootMode;
  std::string UserName;
  std::string VirMem;
  std::string BitKerExt;
  // Held as text like the version and build values, so this record implies no unit and does no
  // arithmetic on it.
  std::string BootDuration;
  std::string KernelVersion;
  std::string ReleaseID;
  std::string DisplayVersion;
  std::string InstallationType;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // Six keys are present even when their text is empty: product, version, servicePack,
    // osInstalledDrive, buildNumber and installationType. Adding Omit::Empty to one of them would
    // make its key vanish for an unset value.
    v.Field("product", r.Product);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("osLanguage", r.OsLanguage, Omit::Empty);
    v.Field("serialNumber", r.SerialNumber, Omit::Empty);
    v.Field("version", r.Version);
    v.Field("installDate", r.InstallDate, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("arch", r.Arch, Omit::Empty);
    v.Field("servicePack", r.ServicePack);
    v.Field("osInstalledDrive", r.OsInstalledDrive);
    v.Field("buildNumber", r.BuildNumber);
    v.Field("productID", r.ProductID, Omit::Empty);
    v.Field("productKey", r.ProductKey, Omit::Empty);
    v.Field("bootVolume", r.BootVolume, Omit::Empty);
    v.Field("bootMode", r.BootMode, Omit::Empty);
    v.Field("userName", r.UserName, Omit::Empty);
    v.Field("virMem", r.VirMem, Omit::Empty);
    v.Field("bitKerExt", r.BitKerExt, Omit::Empty);
    v.Field("bootDuration", r.BootDuration, Omit::Empty);
    v.Field("kernelVersion", r.KernelVersion, Omit::Empty);
    v.Field("releaseID", r.ReleaseID, Omit::Empty);
    v.Field("displayVersion", r.DisplayVersion, Omit::Empty);
    v.Field("installationType", r.InstallationType);
  }

  // Texts must match exactly, so versions "10.0" and "10.0.0" count as different.
  bool operator==(const AssetOs&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
extern template class Record<asset::AssetOs>;
}  // namespace plugin::resourceModel
