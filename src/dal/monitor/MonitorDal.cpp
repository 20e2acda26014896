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
constexpr std::array<const char*, 4> kBinFolders = {"/sbin/", "/usr/sbin/", "/usr/local/sbin/", "/usr/bin/"};

// The value of `tag`, or of `fallback` when that one is empty.
std::string ValueOr(const PciRecord& record, std::string_view tag, std::string_view fallback) {
  const auto found = record.find(tag);
  if (found != record.end() && !found->second.empty()) {
    return found->second;
  }
  const auto other = record.find(fallback);
  return other != record.end() ? other->second : "";
}

std::string Value(const PciRecord& record, std::string_view tag) {
  const auto found = record.find(tag);
  return found != record.end() ? found->second : "";
}

bool IsDisplayClass(std::string_view pciClass) {
  return text::ContainsIgnoreCase(pciClass, "GRAPHICS") || text::ContainsIgnoreCase(pciClass, "VGA") ||
         text::ContainsIgnoreCase(pciClass, "VIDEO");
}

// The cards' monitors when there are any, else lspci's.
Result<std::vector<asset::Monitor>> LaterSources(const core::MachineContext& machine) {
  if (auto [monitors, err] = getghwMonitorInfo(machine); !err && !monitors.empty()) {
    return {std::move(monitors), nullptr};
  }
  return getlspciMonitorInfo(machine);
}

}  // namespace

std::optional<std::string_view> scanDoubleNewLine(std::string_view& rest) {
  if (rest.empty()) {
    return std::nullopt;
  }
  const std::size_t end = rest.find("\n\n");
  if (end == std::string_view::npos) {
    return std::exchange(rest, {});
  }
  const std::string_view record = rest.substr(0, end);
  rest.remove_prefix(end + 2);
  return record;
}

Result<PciRecords> parseLSPCI(std::string_view output) {
  PciRecords records;
  std::string_view rest = output;
  for (;;) {
    const std::optional<std::string_view> block = scanDoubleNewLine(rest);
    if (!block.has_value()) {
      break;
    }
    PciRecord record;
    for (std::string_view line : text::Split(block.value(), '\n')) {
      if (line.ends_with('\r')) {
        line.remove_suffix(1);
      }
      auto tagged = text::SplitOnce(line, ":\t");
      if (!tagged) {
        continue;
      }
      record.insert_or_assign(std::string(tagged->first), std::string(text::TrimSpace(tagged->second)));
    }
    std::string slot = Value(record, "Slot");
    records.insert_or_assign(std::move(slot), std::move(record));
  }
  return {std::move(records), nullptr};
}

Result<std::string> FindBin(const core::MachineContext& machine, std::string_view name) {
  for (const char* folder : kBinFolders) {
    std::string path = std::string(folder) + std::string(name);
    if (auto [info, err] = machine.Files->Stat(path); !err && !info.IsDirectory()) {
      return {std::move(path), nullptr};
    }
  }
  return {"", Errorf("Unable to find the '%v' binary", name)};
}

Error LSPCI::Run(const core::MachineContext& machine) {
  auto [program, notFound] = FindBin(machine, kLspci);
  if (notFound) {
    // Left to the system's own program search.
    program = kLspci;
  }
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
  auto [records, parseErr] = parseLSPCI(output);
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
  if (text::TrimSpace(output).empty()) {
    return {{}, MakeError("lshw: no output")};
  }
  auto decoded = lshw::ParseHwList(output);
  if (!decoded.err) {
    return decoded;
  }
  return lshw::ParseHwList("<list>" + std::string(output) + "</list>");
}

Result<std::vector<asset::Monitor>> getghwMonitorInfo(const core::MachineContext& machine) {
  auto [cards, err] = ListGraphicsCards(machine);
  if (err) {
    return {{}, err};
  }
  std::vector<asset::Monitor> monitors;
  for (const GraphicsCard& card : cards) {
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
  return {DisplayMonitors(lspci.Devices), nullptr};
}

Result<std::vector<asset::Monitor>> DisplayAdapters(const core::MachineContext& machine) {
  auto [output, err] = core::ListerClassOutput(machine, {"display"}, MonitorTimeBox().limit, kDisplayListCommand);
  if (err) {
    machine.Log->Debug(clar::CurrentTransactionID(), "Execution of command : %+v failed", kDisplayListCommand);
    return LaterSources(machine);
  }
  auto [list, decodeErr] = DecodeDisplayList(output);
  // Several adapters are display:0, display:1 and so on: the later sources
  // list them all.
  if (decodeErr || list.Node.ID != "display") {
    return LaterSources(machine);
  }
  return {{MonitorFromNode(list.Node)}, nullptr};
}

core::TimeBox MonitorTimeBox() {
  return {core::hardwareQueryTimeout,
          "Timeout occurred while gettig monitor information.Unable to collect informations in :%+v. seconds",
          false,
          "Error while fetching monitor information,Error is %v, stack trace is %s",
          "",
          ""};
}

Result<std::vector<asset::Monitor>> Info(const core::MachineContext& machine) {
  return InfoWithin(machine, MonitorTimeBox());
}

Result<std::vector<asset::Monitor>> InfoWithin(const core::MachineContext& machine, const core::TimeBox& box) {
  // The worker may outlive this call: it gets a context of its own.
  return core::RunTimeBoxed(box, std::make_shared<const core::MachineContext>(machine), &DisplayAdapters);
}

}  // namespace plugin::dal::monitor
