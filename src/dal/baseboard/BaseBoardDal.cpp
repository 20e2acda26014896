/*
 * Builds the main board's record from the firmware's structure table, with the system information
 * and the hardware lister as fallback. fetchBaseBoardInfo first calls Info, which reads the table
 * and passes it to FromStructures. A record with a version is returned as it is; otherwise a new
 * one is filled value by value, and only the hardware UUID may still come from the table. A
 * failing source leaves values empty and is not returned to the caller of fetchBaseBoardInfo as an
 * error.
 */
#include "dal/baseboard/BaseBoardDal.h"

#include <algorithm>

#include "common/clar/TransactionId.h"
#include "common/text/Text.h"
#include "dal/core/SysfsAttribute.h"
#include "dal/core/TimeBoxes.h"
#include "dal/lshw/HwList.h"

namespace plugin::dal::baseboard {

namespace {

constexpr const char* kBusListCommand = "lshw -c bus -xml";
// The kernel's copy of the table's system UUID; readable by root only.
constexpr const char* kProductUUIDPath = "/sys/class/dmi/id/product_uuid";

// All 00 or all FF bytes: the firmware's "not present".
bool IsPlaceholderUUID(std::string_view uuid) {
  // Dashes are passed over, and each call below allows one digit only, so a UUID mixing 0 and F is
  // not a placeholder. An empty text is one, since all_of over nothing is true.
  const auto allDigits = [uuid](std::string_view same) {
    return std::all_of(uuid.begin(), uuid.end(), [same](char c) { return c == '-' || same.find(c) != same.npos; });
  };
  return allDigits("0") || allDigits("fF");
}

}  // namespace

std::string HardwareUUIDOf(const std::vector<smbios::Structure>& structures) {
  const auto system =
      std::find_if(structures.begin(), structures.end(), [](const smbios::Structure& s) { return s.Header.Type == 1; });
  return system == structures.end() ? "" : system->SystemUUID;
}

std::string ProductUUIDFromSysfs(const env::FileSystem& files) {
  auto uuid = core::ReadSysfsAttribute(files, kProductUUIDPath);
  if (!uuid || IsPlaceholderUUID(*uuid)) {
    return "";
  }
  return std::move(*uuid);
}

resourceModel::asset::AssetBaseBoard FromStructures(const std::vector<smbios::Structure>& structures) {
  resourceModel::asset::AssetBaseBoard board;
  // Set before the search for a type-2 structure, so that a table without a board still yields the
  // UUID, which fetchBaseBoardInfo takes from this record.
  board.HardwareUUID = HardwareUUIDOf(structures);
  const auto found =
      std::find_if(structures.begin(), structures.end(), [](const smbios::Structure& s) { return s.Header.Type == 2; });
  if (found == structures.end()) {
    return board;
  }
  const smbios::BaseboardInformation& info = found->BaseboardInfo;
  board.Manufacturer = text::TrimSpace(info.Manufacturer);
  board.Version = text::TrimSpace(info.Version);
  board.Product = text::TrimSpace(info.Product);
  board.SerialNumber = text::TrimSpace(info.SerialNumber);
  board.Name = "Base Board";
  return board;
}

Result<std::optional<resourceModel::asset::AssetBaseBoard>> fetchBaseBoardInfo(const core::MachineContext& machine) {
  auto [fromTable, err] = Info(machine);
  // The version decides whether the table's record is usable: it is empty when there is no type-2
  // structure and also when the board's version is blank after trimming.
  if (!err && !fromTable.Version.empty()) {
    return {std::move(fromTable), nullptr};
  }
  machine.Log->Debug(clar::CurrentTransactionID(), "Unable to getch info for baseboard from smbios.Reason : %+v", err);
  std::optional<lshw::Node> node;
  // A failed listing leaves `node` empty; the board then has the system information's values alone
  // and no serial number.
  if (auto [list, listErr] = lshw::readHwListForClass(machine, "bus", kBusListCommand, core::hardwareQueryTimeout);
      !listErr) {
    node = lshw::getRequiredNode(list.Node, "core", "bus");
  }
  const core::SystemInformation& system = *machine.System;
  // The system information wins and the node only fills gaps: an empty BoardName takes the node's
  // Product, a set one ignores it. The node is tested before it is dereferenced, so with neither
  // source the value stays empty.
  auto orNode = [&node](const std::string& value, std::string lshw::Node::*field) {
    return !value.empty() || !node ? value : (*node).*field;
  };
  resourceModel::asset::AssetBaseBoard board;
  board.Product = orNode(system.BoardName, &lshw::Node::Product);
  board.Manufacturer = orNode(system.BoardVendor, &lshw::Node::Vendor);
  board.Version = orNode(system.BoardVersion, &lshw::Node::Version);
  board.SerialNumber = node ? node->Serial : "";
  board.Name = "Base Board";
  // The machine's identity does not depend on where the board's values
  // came from: the table's when it could be read, else the kernel's copy.
  board.HardwareUUID = err ? ProductUUIDFromSysfs(*machine.Files) : fromTable.HardwareUUID;
  return {std::move(board), nullptr};
}

Result<resourceModel::asset::AssetBaseBoard> Info(const core::MachineContext& machine) {
  auto [structures, err] = smbios::ReadStructures(machine);
  if (err) {
    // The record beside an error is empty, UUID included, which is why the collector turns to
    // sysfs in that case.
    return {{}, err};
  }
  return {FromStructures(structures), nullptr};
}

}  // namespace plugin::dal::baseboard
