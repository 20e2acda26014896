/*
 * Describes attached hardware as flat records that share one pattern: members with defaults, a
 * Fields function that hands key and member pairs to a visitor, and a memberwise comparison. The
 * records don't refer to each other, so one can change without touching the rest. Key strings are
 * independent of member names and in places differ from them, so renaming a member leaves the keys
 * as they are, while editing a string changes what visitors see.
 */
#pragma once

// Display, display adapter and input device records.

#include <cstdint>
#include <string>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One display; ScreenHeight and ScreenWidth in pixels.
struct Monitor final : Record<Monitor> {
  std::string Name;
  std::string DeviceID;
  std::string Manufacturer;
  // Zero is the default, so a display whose size was never filled in looks the same as one that
  // reported zero.
  std::uint32_t ScreenHeight = 0;
  std::uint32_t ScreenWidth = 0;
  std::string Resolution;
  std::string PixelDepth;
  // This flag-like member and the ones after it are text, not bool, so an unset value is an empty
  // string and stays distinct from a reported "no".
  std::string MainDisplay;
  std::string Mirror;
  std::string Online;
  std::string Builtin;
  std::string ConnType;
  std::string Description;
  std::string Version;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("name", r.Name, Omit::Empty);
    v.Field("deviceID", r.DeviceID, Omit::Empty);
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("screenHeight", r.ScreenHeight, Omit::Empty);
    v.Field("screenWidth", r.ScreenWidth, Omit::Empty);
    v.Field("resolution", r.Resolution, Omit::Empty);
    v.Field("pixelDepth", r.PixelDepth, Omit::Empty);
    v.Field("mainDisplay", r.MainDisplay, Omit::Empty);
    v.Field("mirror", r.Mirror, Omit::Empty);
    v.Field("online", r.Online, Omit::Empty);
    v.Field("builtin", r.Builtin, Omit::Empty);
    v.Field("connType", r.ConnType, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
    v.Field("version", r.Version, Omit::Empty);
  }

  // Compares members in declaration order after the Record base, so the base must be comparable
  // too or this operator is deleted.
  bool operator==(const Monitor&) const = default;
};

// One display adapter.
struct GraphicCard final : Record<GraphicCard> {
  std::string DisplayArray;
  std::string ChipsetModel;
  std::string DisplayType;
  std::string DisplayBus;
  std::string PciLaneWidth;
  std::string VRAM;
  std::string Vendor;
  std::string DisDeviceID;
  std::string DispRevisionID;
  std::string RomVer;
  std::string EfiDrvVer;
  // The two integers of this record start at zero and are listed with Omit::Empty, unlike the
  // integers of Mouse, which are listed without it.
  std::int32_t Availability = 0;
  std::string Caption;
  std::string Description;
  std::string VideoModeDescription;
  std::int32_t VideoMode = 0;
  std::string VideoProcessor;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("displayArray", r.DisplayArray, Omit::Empty);
    v.Field("chipsetModel", r.ChipsetModel, Omit::Empty);
    v.Field("displayType", r.DisplayType, Omit::Empty);
    v.Field("displayBus", r.DisplayBus, Omit::Empty);
    v.Field("pciLaneWidth", r.PciLaneWidth, Omit::Empty);
    v.Field("vRAM", r.VRAM, Omit::Empty);
    v.Field("vendor", r.Vendor, Omit::Empty);
    v.Field("disDeviceID", r.DisDeviceID, Omit::Empty);
    // The key reads disRevisionID while the member is DispRevisionID; the string is what visitors
    // match, so it must stay as it is for existing data to keep its meaning.
    v.Field("disRevisionID", r.DispRevisionID, Omit::Empty);
    v.Field("romVer", r.RomVer, Omit::Empty);
    v.Field("efiDrvVer", r.EfiDrvVer, Omit::Empty);
    v.Field("availability", r.Availability, Omit::Empty);
    v.Field("caption", r.Caption, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
    v.Field("videoModeDescription", r.VideoModeDescription, Omit::Empty);
    v.Field("videoMode", r.VideoMode, Omit::Empty);
    v.Field("videoProcessor", r.VideoProcessor, Omit::Empty);
  }

  bool operator==(const GraphicCard&) const = default;
};

// One keyboard.
struct Keyboard final : Record<Keyboard> {
  std::string DeviceID;
  std::string Name;
  std::string Description;

  // Static and templated on both arguments: the record arrives as r, and the visitor's Field
  // overloads decide what happens for strings and integers.
  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("deviceID", r.DeviceID, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("description", r.Description, Omit::Empty);
  }

  bool operator==(const Keyboard&) const = default;
};

// One pointing device. Its DeviceID key is spelled deviceId, unlike Keyboard and Monitor.
struct Mouse final : Record<Mouse> {
  std::string Manufacturer;
  std::string Name;
  std::string DeviceID;
  std::int32_t DeviceInterface = 0;
  std::int32_t PointingType = 0;
  std::int32_t Buttons = 0;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("manufacturer", r.Manufacturer, Omit::Empty);
    v.Field("name", r.Name, Omit::Empty);
    v.Field("deviceId", r.DeviceID, Omit::Empty);
    // The three integers have no Omit::Empty mark, so a zero here is handed over as an ordinary
    // value, for example buttons with 0 when the count was not set.
    v.Field("deviceInterface", r.DeviceInterface);
    v.Field("pointingType", r.PointingType);
    v.Field("buttons", r.Buttons);
  }

  bool operator==(const Mouse&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// These declarations sit in the namespace of Record because an explicit instantiation must be
// placed in a namespace that encloses its template. A record added above needs a line here and one
// in the .cpp.
extern template class Record<asset::Monitor>;
extern template class Record<asset::GraphicCard>;
extern template class Record<asset::Keyboard>;
extern template class Record<asset::Mouse>;
}  // namespace plugin::resourceModel
