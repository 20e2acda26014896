/*
 * Describes the Bluetooth part of an inventory as a root record that holds one controller directly
 * and two lists, of services and of devices. Each record pairs its members with JSON keys in a
 * Fields table, which the base class walks to write the record and to read it back. Reading or
 * writing the root therefore descends into the nested tables without further code. The closing
 * declarations leave instantiation of the base members to a single source file.
 */
#pragma once

// Bluetooth records.

#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// The Bluetooth controller.
struct BluetoothHardware final : Record<BluetoothHardware> {
  // The members are all text, even those that look like flags: "false" or "0" in Power is still
  // written, only "" is left out, and a JSON true in the input is a type error.
  std::string Version;
  std::string Address;
  std::string Manufacturer;
  std::string Name;
  std::string FirmwareVer;
  std::string Power;
  std::string Discoverable;
  std::string VendorID;
  std::string ProductID;
  std::string HCIVer;
  std::string HCIRev;
  std::string LMPVer;
  std::string LMPSubVer;
  std::string CmpltDevType;
  std::string CompstClass;
  std::string ServCls;
  std::string MJRDevType;
  std::string MjrDevCls;
  std::string MinrDevCls;

  // Self is deduced as const when writing and as non-const when reading, which lets one table
  // serve both directions.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("version", r.Version, Omit::Empty);
    v.Field("address", r.Address, Omit::Empty);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("firmwareVersion", r.FirmwareVer, Omit::Empty);
    v.Field("power", r.Power, Omit::Empty);
    v.Field("discoverable", r.Discoverable, Omit::Empty);
    v.Field("vendorID", r.VendorID, Omit::Empty);
    v.Field("productID", r.ProductID, Omit::Empty);
    v.Field("hciVer", r.HCIVer, Omit::Empty);
    v.Field("hciRev", r.HCIRev, Omit::Empty);
    v.Field("lmpVer", r.LMPVer, Omit::Empty);
    v.Field("lmpSubVer", r.LMPSubVer, Omit::Empty);
    v.Field("cmpltDevType", r.CmpltDevType, Omit::Empty);
    v.Field("compstClass", r.CompstClass, Omit::Empty);
    // Here the keys differ from the member names, so a member can be renamed without changing the
    // JSON, while a changed key breaks the exchange with existing data.
    v.Field("serviceClass", r.ServCls, Omit::Empty);
    v.Field("majorDeviceType", r.MJRDevType, Omit::Empty);
    v.Field("majorDeviceClass", r.MjrDevCls, Omit::Empty);
    v.Field("minorDeviceClass", r.MinrDevCls, Omit::Empty);
  }

  // A new member joins this comparison by itself, but reaches the JSON only once it has a line in
  // Fields.
  bool operator==(const BluetoothHardware&) const = default;
};

// One Bluetooth service of the controller.
struct BluetoothService final : Record<BluetoothService> {
  std::string ServiceName;
  std::string FldaccItem;
  std::string FldFileBrws;
  std::string AuthRequired;
  std::string State;
  std::string StateOthrItemsAccept;
  std::string OthrPimItemsAccept;
  std::string ReceiveItemAction;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // Omission works per field, not per list element: a service with nothing set still appears in
    // its list as {}.
    v.Field("serviceName", r.ServiceName, Omit::Empty);
    v.Field("fldaccItem", r.FldaccItem, Omit::Empty);
    v.Field("fldFileBrws", r.FldFileBrws, Omit::Empty);
    v.Field("authRequired", r.AuthRequired, Omit::Empty);
    v.Field("state", r.State, Omit::Empty);
    v.Field("stateOthrItemsAccept", r.StateOthrItemsAccept, Omit::Empty);
    v.Field("othrPimItemsAccept", r.OthrPimItemsAccept, Omit::Empty);
    v.Field("receiveItemAction", r.ReceiveItemAction, Omit::Empty);
  }

  bool operator==(const BluetoothService&) const = default;
};

// One known Bluetooth device.
struct BluetoothDevice final : Record<BluetoothDevice> {
  std::string DeviceName;
  std::string Address;
  std::string Type;
  std::string FirmwareVersion;
  // One string, unlike the list of the same name in AssetBluetooth; an array under this key is a
  // type error and leaves the member as it was.
  std::string Services;
  std::string Paired;
  std::string Favorite;
  std::string Connected;
  std::string Manufacturer;
  std::string VendorID;
  std::string ProductID;
  std::string MajorType;
  std::string DeviceClass;
  std::string MinorType;
  std::string EDRSupported;
  std::string ESCOsupported;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("deviceName", r.DeviceName, Omit::Empty);
    v.Field("address", r.Address, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("firmwareVersion", r.FirmwareVersion, Omit::Empty);
    v.Field("services", r.Services, Omit::Empty);
    v.Field("paired", r.Paired, Omit::Empty);
    v.Field("favorite", r.Favorite, Omit::Empty);
    v.Field("connected", r.Connected, Omit::Empty);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("vendorID", r.VendorID, Omit::Empty);
    v.Field("productID", r.ProductID, Omit::Empty);
    v.Field("majorType", r.MajorType, Omit::Empty);
    v.Field("deviceClass", r.DeviceClass, Omit::Empty);
    v.Field("minorType", r.MinorType, Omit::Empty);
    // The key has an extra s compared with the member name. Matching ignores letter case but not
    // spelling, so an input key "edrSupported" is skipped.
    v.Field("edrsSupported", r.EDRSupported, Omit::Empty);
    v.Field("escoSupported", r.ESCOsupported, Omit::Empty);
  }

  bool operator==(const BluetoothDevice&) const = default;
};

// The Bluetooth state of the machine; the controller is held directly, so it is always written.
struct AssetBluetooth final : Record<AssetBluetooth> {
  BluetoothHardware Hardware;
  // Reading an array replaces the whole list instead of appending to it, and null clears it.
  std::vector<BluetoothService> Services;
  std::vector<BluetoothDevice> Devices;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // Omit::Empty has no effect on a record held directly, so a default AssetBluetooth is written
    // as {"hardware":{}}.
    v.Field("hardware", r.Hardware, Omit::Empty);
    v.Field("services", r.Services, Omit::Empty);
    v.Field("devices", r.Devices, Omit::Empty);
  }

  bool operator==(const AssetBluetooth&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// Includers use the instantiations from the matching .cpp. A record added here needs its line in
// both places, since a declaration without the definition fails at link time.
extern template class Record<asset::BluetoothHardware>;
extern template class Record<asset::BluetoothService>;
extern template class Record<asset::BluetoothDevice>;
extern template class Record<asset::AssetBluetooth>;
}  // namespace plugin::resourceModel
