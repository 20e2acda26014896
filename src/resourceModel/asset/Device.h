/*
 * Describes attached hardware and the buses it sits on as value records made of texts. USBBus is
 * the one that nests another record, holding its USBDevice entries by value, so USBDevice must be
 * defined first. Every Fields line here passes Omit::Empty, so a record with nothing set yields an
 * object without keys. Identifiers, speeds and sizes are kept as the text they were given, with no
 * parsing or unit handling.
 */
#pragma once

// Bus and device records.

#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One PCI device.
struct PCIDevice final : Record<PCIDevice> {
  std::string DeviceID;
  std::string DeviceName;
  std::string VendorName;
  std::string ID;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // Spelled deviceId here but deviceID in AssetEthernet. Keys belong to their own record, so
    // code that handles both cannot share one constant.
    v.Field("deviceId", r.DeviceID, Omit::Empty);
    v.Field("deviceName", r.DeviceName, Omit::Empty);
    v.Field("vendorName", r.VendorName, Omit::Empty);
    v.Field("id", r.ID, Omit::Empty);
  }

  bool operator==(const PCIDevice&) const = default;
};

// One USB device.
struct USBDevice final : Record<USBDevice> {
  std::string DeviceName;
  std::string ProductID;
  std::string VendorID;
  std::string Version;
  std::string SerialNum;
  // A text, so any unit has to be part of the value itself; the same goes for CurrAvl and CurrReq.
  std::string Speed;
  std::string Manufacturer;
  std::string LocID;
  std::string CurrAvl;
  std::string CurrReq;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("deviceName", r.DeviceName, Omit::Empty);
    v.Field("productID", r.ProductID, Omit::Empty);
    v.Field("vendorID", r.VendorID, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
    // All lower case, unlike productID and vendorID around it; a consumer that matches keys by
    // case needs this exact form.
    v.Field("serialnum", r.SerialNum, Omit::Empty);
    v.Field("speed", r.Speed, Omit::Empty);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("locID", r.LocID, Omit::Empty);
    v.Field("currAvl", r.CurrAvl, Omit::Empty);
    v.Field("currReq", r.CurrReq, Omit::Empty);
  }

  // Identifiers compare as text, so "0x05AC" and "0x05ac" count as different devices.
  bool operator==(const USBDevice&) const = default;
};

// One USB bus with its devices.
struct USBBus final : Record<USBBus> {
  std::string Board;
  std::string HstCtrlLocation;
  std::string HstCtrlDrv;
  std::string PciDeviceID;
  std::string PciRevisionID;
  std::string PciVendorID;
  std::string BusNum;
  // The bus owns copies of its devices: copying a bus copies the whole list, and a later change to
  // a device record outside it does not show here.
  std::vector<USBDevice> Devices;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // This key starts with a capital, while the others of the bus start in lower case.
    v.Field("Board", r.Board, Omit::Empty);
    v.Field("hstCtrlLocation", r.HstCtrlLocation, Omit::Empty);
    v.Field("hstCtrlDrv", r.HstCtrlDrv, Omit::Empty);
    v.Field("pciDeviceID", r.PciDeviceID, Omit::Empty);
    v.Field("pciRevisionID", r.PciRevisionID, Omit::Empty);
    v.Field("pciVendorID", r.PciVendorID, Omit::Empty);
    v.Field("busNum", r.BusNum, Omit::Empty);
    // Each device brings its own keys as a nested object. For a bus with BusNum "1" and one device
    // whose only value is Speed "480", the output holds busNum and a devices list with one object
    // containing just speed. Without devices the key is left out, so no empty list appears.
    v.Field("devices", r.Devices, Omit::Empty);
  }

  // Compares the devices too, in list order; two reports of one bus that found its devices in a
  // different order are unequal.
  bool operator==(const USBBus&) const = default;
};

// One Thunderbolt device or port.
struct AssetThunderbolt final : Record<AssetThunderbolt> {
  // Device and port values share this one record. Nothing marks which kind an entry is, so a
  // consumer can only tell from the keys that are present.
  std::string VendorName;
  std::string DeviceName;
  std::string UID;
  std::string FirmwareVersion;
  std::string PortStatus;
  std::string PortLink;
  std::string PortFirmwareVersion;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("vendorName", r.VendorName, Omit::Empty);
    v.Field("deviceName", r.DeviceName, Omit::Empty);
    // Written in capitals, exactly like the member name.
    v.Field("UID", r.UID, Omit::Empty);
    v.Field("firmwareVersion", r.FirmwareVersion, Omit::Empty);
    v.Field("portStatus", r.PortStatus, Omit::Empty);
    v.Field("portLink", r.PortLink, Omit::Empty);
    v.Field("portFirmwareVersion", r.PortFirmwareVersion, Omit::Empty);
  }

  bool operator==(const AssetThunderbolt&) const = default;
};

// One card reader.
struct AssetCardReader final : Record<AssetCardReader> {
  std::string VendorID;
  std::string ProductID;
  std::string Revision;

  // A reader with only VendorID set yields just vendorID; nothing requires the three values to
  // come together.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("vendorID", r.VendorID, Omit::Empty);
    v.Field("productID", r.ProductID, Omit::Empty);
    v.Field("revision", r.Revision, Omit::Empty);
  }

  bool operator==(const AssetCardReader&) const = default;
};

// One optical disc writer.
struct DiscBurning final : Record<DiscBurning> {
  std::string ModelName;
  std::string FirmwareRevision;
  std::string Interconnect;
  std::string BurSupport;
  std::string Cache;
  std::string ReadDVD;
  std::string CDWrite;
  std::string DVDWrite;
  std::string WriteStrtgy;
  std::string Media;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("modelName", r.ModelName, Omit::Empty);
    v.Field("firmwareRevision", r.FirmwareRevision, Omit::Empty);
    v.Field("interconnect", r.Interconnect, Omit::Empty);
    // The shortened spelling is part of the key, as it is for writeStrtgy below. Writing either
    // word out in full would change the data that consumers receive.
    v.Field("burSupport", r.BurSupport, Omit::Empty);
    v.Field("cache", r.Cache, Omit::Empty);
    v.Field("readDVD", r.ReadDVD, Omit::Empty);
    v.Field("cdWrite", r.CDWrite, Omit::Empty);
    v.Field("dvdWrite", r.DVDWrite, Omit::Empty);
    v.Field("writeStrtgy", r.WriteStrtgy, Omit::Empty);
    v.Field("media", r.Media, Omit::Empty);
  }

  bool operator==(const DiscBurning&) const = default;
};

// One Ethernet controller. The key of BroadCom ends in a blank, as the consumers expect it.
struct AssetEthernet final : Record<AssetEthernet> {
  std::string BroadCom;
  std::string Name;
  std::string Type;
  std::string Bus;
  // The spelling of this member is repeated in its key ethrnetVendorID, so correcting the name is
  // free only as long as the string stays as it is.
  std::string EthrnetVendorID;
  std::string DeviceID;
  std::string SubSysVendorID;
  std::string SubSysID;
  std::string RevisionID;
  std::string LinkWidth;
  std::string BsdName;
  std::string KextName;
  std::string FirmwareVersion;
  std::string Location;
  std::string Version;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    // The trailing blank counts when keys are matched: a lookup of "broadCom" without it does not
    // find this value. Keep it when tidying strings.
    v.Field("broadCom ", r.BroadCom, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("type", r.Type, Omit::Empty);
    v.Field("bus", r.Bus, Omit::Empty);
    v.Field("ethrnetVendorID", r.EthrnetVendorID, Omit::Empty);
    v.Field("deviceID", r.DeviceID, Omit::Empty);
    // Ends in a lower case id, while subSysID on the next line ends in capitals.
    v.Field("subSysVendorid", r.SubSysVendorID, Omit::Empty);
    v.Field("subSysID", r.SubSysID, Omit::Empty);
    v.Field("revisionID", r.RevisionID, Omit::Empty);
    v.Field("linkWidth", r.LinkWidth, Omit::Empty);
    v.Field("bsdName", r.BsdName, Omit::Empty);
    v.Field("kextName", r.KextName, Omit::Empty);
    v.Field("firmwareVersion", r.FirmwareVersion, Omit::Empty);
    v.Field("location", r.Location, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
  }

  bool operator==(const AssetEthernet&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// Seven records, seven lines, each with its counterpart in Device.cpp. USBBus having a line does
// not cover USBDevice, since each Record<T> is a separate class.
extern template class Record<asset::PCIDevice>;
extern template class Record<asset::USBDevice>;
extern template class Record<asset::USBBus>;
extern template class Record<asset::AssetThunderbolt>;
extern template class Record<asset::AssetCardReader>;
extern template class Record<asset::DiscBurning>;
extern template class Record<asset::AssetEthernet>;
}  // namespace plugin::resourceModel
