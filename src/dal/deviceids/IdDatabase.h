#pragma once

// The system's lists of device ids and names, pci.ids and usb.ids, in the
// form both share:
//
//   vvvv  Vendor name
//   <tab>dddd  Device name
//   <tab><tab>...  a subsystem (pci.ids) or an interface (usb.ids)
//
// After the vendors come sections that each start with a keyword line
// (C for the device classes in both lists; AT, HID, R, BIAS, PHY, HUT, L,
// HCC and VT in usb.ids). The lists run to megabytes and a collector looks
// up a handful of devices, so only where each vendor starts is kept in
// memory, and a lookup reads that vendor's lines again from the file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"

namespace plugin::dal::deviceids {

inline constexpr std::string_view kPciIds = "pci.ids";
inline constexpr std::string_view kUsbIds = "usb.ids";

// What a list names a vendor and one of its devices; absent where it has
// no entry.
struct IdNames {
  std::optional<std::string> Vendor;
  std::optional<std::string> Device;

  bool operator==(const IdNames&) const = default;
};

class IdDatabase {
 public:
  // A database that knows no id.
  IdDatabase() = default;

  // Reads the list from `list` (at its start, able to seek) once, keeping
  // where each vendor's lines start. Fails when the list cannot be read to
  // its end. The reader stays open for the lookups.
  [[nodiscard]] static Result<IdDatabase> Index(std::unique_ptr<Reader> list);

  // The names of vendor `vendorId` and of its device `deviceId`, each four
  // hexadecimal digits in either case (another id is in no list). A
  // vendor's first line counts; a line starts a vendor when its first four
  // characters are its id and more follow, and the vendors end at the
  // class section. A device is a line of its vendor indented once whose
  // id follows the tab and is followed by more. Names are the rest of the
  // line without white space at either end.
  [[nodiscard]] IdNames Lookup(std::string_view vendorId, std::string_view deviceId);

 private:
  struct VendorStart {
    std::uint16_t Id = 0;
    std::uint32_t Offset = 0;  // the lists are megabytes, far below 4 GiB
  };

  std::unique_ptr<Reader> list_;
  std::vector<VendorStart> vendors_;  // by id
};

// The list named `name` (kPciIds, kUsbIds) from the first of
// /usr/share/hwdata, /usr/share/misc and /usr/share where it can be read to
// its end, indexed. Fails when none can.
[[nodiscard]] Result<IdDatabase> OpenIdDatabase(const env::FileSystem& files, std::string_view name);

}  // namespace plugin::dal::deviceids
