/*
 * Collects display adapters as Monitor records by trying lshw, then the kernel's graphics cards,
 * then lspci. Info passes the standard limits to InfoWithin, which runs getlshwMonitorInfo in one
 * time box and LaterSources in a second, going on when the first gives an error or no monitors.
 * The lspci path keeps its output as one text: LSPCI::Run stores it, parseLSPCI cuts it into
 * PciRecord views, and DisplayMonitors copies the wanted values out. Those views hold only as long
 * as the stored text does.
 */
#include "dal/monitor/MonitorDal.h"

#include <array>
#include <utility>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"
#include "dal/monitor/GraphicsCards.h"

namespace plugin::dal::monitor {

namespace {

namespace asset = resourceModel::asset;

constexpr const char* kDisplayListCommand = "lshw -c display -xml";
constexpr const char* kLspci = "lspci";

// The value of `tag`, or of `fallback` when that one is empty.
std::string ValueOr(const PciRecord& record, std::string_view tag, std::string_view fallback) {
  // A tag that is present but blank counts as missing; when the fallback is absent too, the result
  // is an empty string.
  if (const auto found = record.Find(tag); found && !found->empty()) {
    return std::string(*found);
  }
  return std::string(record.Find(fallback).value_or(""));
}

std::string Value(const PciRecord& record, std::string_view tag) {
  return std::string(record.Find(tag).value_or(""));
}

// Calls `visit` with the tag and the trimmed value of every tagged line of
// `block`, in order.
template <class Visit>
void ForEachTag(std::string_view block, Visit&& visit) {
  while (!block.empty()) {
    const std::size_t lineFeed = block.find('\n');
    std::string_view line = block.substr(0, lineFeed);
    // The last line may have no line feed; the block is then emptied whole, which ends the loop.
    block.remove_prefix(lineFeed == std::string_view::npos ? block.size() : lineFeed + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    // Only a colon followed by a tab splits, so the colons inside an address do no harm:
    // "Slot:\t0000:00:02.0" gives "Slot" and "0000:00:02.0".
    if (auto tagged = text::SplitOnce(line, ":\t")) {
      visit(tagged->first, text::TrimSpace(tagged->second));
    }
  }
}

// Matches words in the class name, such as "VGA compatible controller". It therefore needs a
// listing made with Numeric off, as numeric ids contain none of these words.
bool IsDisplayClass(std::string_view pciClass) {
  return text::ContainsIgnoreCase(pciClass, "GRAPHICS") || text::ContainsIgnoreCase(pciClass, "VGA") ||
         text::ContainsIgnoreCase(pciClass, "VIDEO");
}

}  // namespace

std::optional<std::string_view> scanDoubleNewLine(std::string_view& rest) {
  if (rest.empty()) {
    return std::nullopt;
  }
  const std::size_t end = rest.find("\n\n");
  if (end == std::string_view::npos) {
    // Empties `rest` while returning it, so the next call reports the end. "A\n\nB" gives "A",
    // then "B", then nothing.
    return std::exchange(rest, {});
  }
  const std::string_view record = rest.substr(0, end);
  rest.remove_prefix(end + 2);
  return record;
}

std::optional<std::string_view> PciRecord::Find(std::string_view tag) const {
  std::optional<std::string_view> value;
  // Goes through the whole block even after a match, because a later line with the same tag must
  // win, as it does in Tags.
  ForEachTag(block_, [&](std::string_view lineTag, std::string_view lineValue) {
    if (lineTag == tag) {
      value = lineValue;
    }
  });
  return value;
}

// Copies tags and values, so unlike Find's result the map may outlive the listing.
std::map<std::string, std::string, std::less<>> PciRecord::Tags() const {
  std::map<std::string, std::string, std::less<>> tags;
  ForEachTag(block_, [&](std::string_view tag, std::string_view value) {
    tags.insert_or_assign(std::string(tag), std::string(value));
  });
  return tags;
}

Result<PciRecords> parseLSPCI(std::string_view output) {
  PciRecords records;
  std::string_view rest = output;
  for (;;) {
    const std::optional<std::string_view> block = scanDoubleNewLine(rest);
    if (!block) {
      break;
    }
    const PciRecord record(*block);
    // The key is a view into the listing as well. Blocks without a Slot share the empty key, so at
    // most one of them is kept.
    records.insert_or_assign(record.Find("Slot").value_or(""), record);
  }
  return {std::move(records), nullptr};
}

Result<std::string> FindBin(const core::MachineContext& machine, std::string_view name) {
  return env::FindSystemProgram(*machine.Files, name);
}

Error LSPCI::Run(const core::MachineContext& machine) {
  auto [program, notFound] = FindBin(machine, kLspci);
  if (notFound) {
    // Left to the system's own program search.
    program = kLspci;
  }
  // -vmm prints the tagged lines the parser expects. -D prints the PCI domain in every case;
  // without it lspci may leave the domain out, and the keys would not be full addresses.
  std::vector<std::string> args{"-vmm", "-D"};
  if (Numeric) {
    args.emplace_back("-n");
  }
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReader(program, args);
  if (err) {
    return err;
  }
  auto [output, readErr] = ReadAll(*reader);
  if (readErr) {
    return readErr;
  }
  // Parsed where it lies; the records view into it.
  Listing = std::make_shared<const std::string>(std::move(output));
  // The text has to be in its final place before parsing: moving a short string can move its
  // characters too, which would leave views into `output` dangling. The early returns above leave
  // Listing and Devices as they were, still matching each other.
  auto [records, parseErr] = parseLSPCI(*Listing);
  Devices = std::move(records);
  return parseErr;
}

asset::Monitor MonitorFromNode(const lshw::Node& node) {
  asset::Monitor monitor;
  monitor.Name = node.Product;
  monitor.Manufacturer = node.Vendor;
  monitor.Description = node.Desc;
  monitor.Version = node.Version;
  return monitor;
}

asset::Monitor MonitorFromPciRecord(const PciRecord& record) {
  asset::Monitor monitor;
  // The SDevice and SVendor tags describe the subsystem, often the board maker, so they serve only
  // when the device's own names are empty.
  monitor.Name = ValueOr(record, "Device", "SDevice");
  monitor.Manufacturer = ValueOr(record, "Vendor", "SVendor");
  monitor.Description = Value(record, "Class");
  monitor.Version = Value(record, "Rev");
  return monitor;
}

std::vector<asset::Monitor> DisplayMonitors(const PciRecords& records) {
  std::vector<asset::Monitor> monitors;
  for (const auto& [slot, record] : records) {
    if (IsDisplayClass(Value(record, "Class"))) {
      monitors.push_back(MonitorFromPciRecord(record));
    }
  }
  return monitors;
}

Result<lshw::List> DecodeDisplayList(std::string_view output) {
  // Blank output is reported as an error of its own before any decoding is tried.
  if (text::TrimSpace(output).empty()) {
    return {{}, MakeError("lshw: no output")};
  }
  auto decoded = lshw::ParseHwList(output);
  if (!decoded.err) {
    return decoded;
  }
  // The first decoding error is dropped; if the wrapped text fails too, the caller gets the second
  // one.
  return lshw::ParseHwList("<list>" + std::string(output) + "</list>");
}

Result<std::vector<asset::Monitor>> getghwMonitorInfo(const core::MachineContext& machine) {
  auto [cards, err] = ListGraphicsCards(machine);
  if (err) {
    return {{}, err};
  }
  std::vector<asset::Monitor> monitors;
  for (const GraphicsCard& card : cards) {
    // Cards without PCI details have no names to report. Ids that are missing from the PCI list do
    // not lead here: such a card carries names like "Vendor 8086".
    if (!card.DeviceInfo) {
      continue;
    }
    asset::Monitor monitor;
    monitor.Name = card.DeviceInfo->ProductName;
    monitor.Manufacturer = card.DeviceInfo->VendorName;
    monitors.push_back(std::move(monitor));
  }
  return {std::move(monitors), nullptr};
}

Result<std::vector<asset::Monitor>> getlspciMonitorInfo(const core::MachineContext& machine) {
  LSPCI lspci;
  if (Error err = lspci.Run(machine)) {
    return {{}, err};
  }
  // The monitors own their texts, so the listing can go with `lspci` when this returns.
  return {DisplayMonitors(lspci.Devices), nullptr};
}

Result<std::vector<asset::Monitor>> getlshwMonitorInfo(const core::MachineContext& machine) {
  auto [output, err] =
      core::ListerClassOutput(machine, {"display"}, core::TimeBoxes.DisplayList.limit, kDisplayListCommand);
  if (err) {
    machine.Log->Debug(clar::CurrentTransactionID(), "Execution of command : %+v failed", kDisplayListCommand);
    return {{}, err};
  }
  auto [list, decodeErr] = DecodeDisplayList(output);
  // Several adapters are display:0, display:1 and so on: the later sources
  // list them all.
  if (decodeErr || list.Node.ID != "display") {
    // The whole id is compared, so "display:0" does not match. Undecodable output ends here as
    // well, as an empty result without an error, and InfoWithin moves on.
    return {};
  }
  return {{MonitorFromNode(list.Node)}, nullptr};
}

Result<std::vector<asset::Monitor>> LaterSources(const core::MachineContext& machine) {
  // An error from the kernel's list is dropped; lspci's result, error included, is the answer
  // then.
  if (auto [monitors, err] = getghwMonitorInfo(machine); !err && !monitors.empty()) {
    return {std::move(monitors), nullptr};
  }
  return getlspciMonitorInfo(machine);
}

Result<std::vector<asset::Monitor>> Info(const core::MachineContext& machine) {
  return InfoWithin(machine, core::TimeBoxes.DisplayList, core::TimeBoxes.Monitor);
}

// The two limits add up: a caller may wait for displayListBox and then for laterBox.
Result<std::vector<asset::Monitor>> InfoWithin(const core::MachineContext& machine, const core::TimeBox& displayListBox,
                                               const core::TimeBox& laterBox) {
  // The workers may outlive this call: they get a context of their own.
  auto context = std::make_shared<const core::MachineContext>(machine);
  // A slow lshw costs its own limit only; the later sources still run.
  if (auto [monitors, err] = core::RunTimeBoxed(displayListBox, context, &getlshwMonitorInfo);
      !err && !monitors.empty()) {
    return {std::move(monitors), nullptr};
  }
  // The context is handed over here because nothing needs it afterwards; the first run had to
  // leave it in place. Only this step's error can reach the caller, as the first one's is dropped
  // above.
  return core::RunTimeBoxed(laterBox, std::move(context), &LaterSources);
}

}  // namespace plugin::dal::monitor
