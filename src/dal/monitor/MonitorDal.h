#pragma once

// The machine's display adapters as monitor records, from the first source
// that names them: the hardware lister's display class, the kernel's list
// of graphics cards, lspci.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "dal/core/MachineContext.h"
#include "dal/core/TimeBoxedCall.h"
#include "dal/lshw/HwList.h"
#include "resourceModel/asset/Peripheral.h"

namespace plugin::dal::monitor {

// One record of the listing, read where it lies: its lines are tagged
// (Slot, Class, Vendor, Device, SVendor, SDevice, Rev, ...) and looked up
// on demand, so that a listing of many megabytes costs little more than
// its own text. A view: the listing must outlive it.
class PciRecord {
 public:
  PciRecord() = default;
  explicit PciRecord(std::string_view block) : block_(block) {}

  // The value of the last line tagged `tag` (the line split at its first
  // ":\t", the value trimmed), or nothing when no line is.
  [[nodiscard]] std::optional<std::string_view> Find(std::string_view tag) const;
  // Every tag with its value, later lines replacing earlier ones.
  [[nodiscard]] std::map<std::string, std::string, std::less<>> Tags() const;

 private:
  std::string_view block_;
};
// Slot (the device's PCI address) to its record; views into the listing.
using PciRecords = std::map<std::string_view, PciRecord, std::less<>>;

// Cuts the next record off `rest`: the text before the next blank line
// ("\n\n"), or all of the rest at its end. Nothing once the rest is empty.
[[nodiscard]] std::optional<std::string_view> scanDoubleNewLine(std::string_view& rest);

// Reads "lspci -vmm" output in place: one record per blank-line separated
// block, each line split at its first ":\t" (later tags replace earlier
// ones), keyed by its Slot (a later record replaces an earlier one). The
// records are views into `output`.
[[nodiscard]] Result<PciRecords> parseLSPCI(std::string_view output);

// The lspci runner.
struct LSPCI {
  // Asks for numeric ids instead of names.
  bool Numeric = false;
  // What Devices views into; shared, so that a copy views the same text.
  std::shared_ptr<const std::string> Listing;
  PciRecords Devices;

  [[nodiscard]] Error Run(const core::MachineContext& machine);
};

// The first of /sbin, /usr/sbin, /usr/local/sbin and /usr/bin that holds
// `name` as a file. Never a file of the working directory: the plugin runs
// as root wherever the agent starts it.
[[nodiscard]] Result<std::string> FindBin(const core::MachineContext& machine, std::string_view name);

[[nodiscard]] resourceModel::asset::Monitor MonitorFromNode(const lshw::Node& node);
[[nodiscard]] resourceModel::asset::Monitor MonitorFromPciRecord(const PciRecord& record);
// The display devices among the records, in slot order.
[[nodiscard]] std::vector<resourceModel::asset::Monitor> DisplayMonitors(const PciRecords& records);
// Decodes "lshw -c display -xml" output; an older lister's output without
// the list element is decoded once more inside one.
[[nodiscard]] Result<lshw::List> DecodeDisplayList(std::string_view output);

[[nodiscard]] Result<std::vector<resourceModel::asset::Monitor>> getghwMonitorInfo(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::Monitor>> getlspciMonitorInfo(
    const core::MachineContext& machine);

// The one adapter lshw names as "display"; no monitors (and no error) when
// its output names none or several. A failure to run it is logged (Debug)
// and is its error.
[[nodiscard]] Result<std::vector<resourceModel::asset::Monitor>> getlshwMonitorInfo(
    const core::MachineContext& machine);
// The cards' monitors when there are any, else lspci's.
[[nodiscard]] Result<std::vector<resourceModel::asset::Monitor>> LaterSources(const core::MachineContext& machine);

// The adapters from the first source that names them, lshw and the later
// sources each under their own limit (core::TimeBoxes.DisplayList: lshw
// alone, its timeout logged; core::TimeBoxes.Monitor: the later sources
// together). The tools run without a limit of their own and the monitors
// are asked for outside the facade's time-boxed steps, so a hanging tool
// would otherwise hold the whole inventory. After the later sources'
// limit, no monitors and the timeout error, which the caller logs.
[[nodiscard]] Result<std::vector<resourceModel::asset::Monitor>> Info(const core::MachineContext& machine);
[[nodiscard]] Result<std::vector<resourceModel::asset::Monitor>> InfoWithin(const core::MachineContext& machine,
                                                                            const core::TimeBox& displayListBox,
                                                                            const core::TimeBox& laterBox);

}  // namespace plugin::dal::monitor
