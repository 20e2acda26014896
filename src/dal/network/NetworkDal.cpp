#include "dal/network/NetworkDal.h"

#include <algorithm>
#include <array>

#include <pugixml.hpp>

#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"

namespace plugin::dal::network {

namespace {

constexpr std::string_view kSysClassNet = "/sys/class/net/";
constexpr std::string_view kSpeedFile = "/speed";
constexpr std::string_view kUdevNetworkEntry = "/run/udev/data/n";
constexpr std::string_view kDhclientLeaseFile = "/var/lib/dhcp/dhclient.NICNAME.leases";
constexpr std::string_view kNetworkManagerDir = "/var/lib/NetworkManager";
// The lease files NetworkManager's dhclient instances write: "*" stands for
// any text (the connection's id).
constexpr std::string_view kNetworkManagerLeasePrefix = "dhclient-";
constexpr std::string_view kNetworkManagerLeaseSuffix = "-NICNAME.lease";
constexpr std::string_view kNicNamePlaceholder = "NICNAME";

constexpr std::string_view kLoopbackIPv4 = "127.0.0.1";

constexpr std::string_view kVendorProperty = "ID_VENDOR_FROM_DATABASE";
constexpr std::string_view kModelProperty = "ID_MODEL_FROM_DATABASE";

constexpr char kHexDigits[] = "0123456789abcdef";

std::string ReplaceFirst(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  if (const std::size_t at = out.find(from); at != std::string::npos) {
    out.replace(at, from.size(), to);
  }
  return out;
}

void AppendDotted(std::string& out, std::span<const std::uint8_t> four) {
  for (std::size_t i = 0; i < four.size(); ++i) {
    if (i > 0) {
      out += '.';
    }
    out += std::to_string(four[i]);
  }
}

std::string IPv6Text(std::span<const std::uint8_t> bytes) {
  // IPv4-mapped addresses keep their IPv4 part dotted.
  const bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                      bytes[10] == 0xFF && bytes[11] == 0xFF;
  if (mapped) {
    std::string out = "::ffff:";
    AppendDotted(out, bytes.subspan(12));
    return out;
  }
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8U) | bytes[2 * i + 1];
  }
  // The longest run of at least two zero groups, the first of equal runs.
  int bestStart = -1;
  int bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && groups[static_cast<std::size_t>(end)] == 0) {
      ++end;
    }
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    i = end;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLength - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') {
      out += ':';
    }
    const unsigned group = groups[static_cast<std::size_t>(i)];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (group >> static_cast<unsigned>(shift)) & 0xFU;
      if (leading && digit == 0 && shift > 0) {
        continue;
      }
      leading = false;
      out += kHexDigits[digit];
    }
  }
  return out;
}

std::vector<std::string> SplitComma(std::string_view value) {
  std::vector<std::string> pieces;
  for (const std::string_view piece : text::Split(value, ',')) {
    pieces.emplace_back(piece);
  }
  return pieces;
}

// The text of an element and everything inside it.
void AppendStringValue(const pugi::xml_node& node, std::string& out) {
  for (const pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      AppendStringValue(child, out);
    }
  }
}

std::string ChildText(const pugi::xml_node& node, const char* name) {
  std::string out;
  if (const pugi::xml_node child = node.child(name)) {
    AppendStringValue(child, out);
  }
  return out;
}

// Whether `name` is "<prefix>*<suffix>" for any text in place of "*".
bool MatchesStarPattern(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

bool Later(const Time& a, const Time& b) {
  if (a.UnixSeconds() != b.UnixSeconds()) {
    return a.UnixSeconds() > b.UnixSeconds();
  }
  return a.Nanosecond() > b.Nanosecond();
}

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int DaysIn(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::string MacText(std::span<const std::uint8_t> address) {
  std::string out;
  out.reserve(address.size() * 3);
  for (const std::uint8_t b : address) {
    if (!out.empty()) {
      out += ':';
    }
    out += kHexDigits[b >> 4U];
    out += kHexDigits[b & 0xFU];
  }
  return out;
}

std::string AddressText(std::span<const std::uint8_t> address) {
  if (address.size() == 4) {
    std::string out;
    AppendDotted(out, address);
    return out;
  }
  if (address.size() == 16) {
    return IPv6Text(address);
  }
  return "";
}

asset::AssetNetwork TemplateRecord(const env::NetInterface& iface) {
  asset::AssetNetwork record;
  record.DhcpServer = "0.0.0.0";
  record.IPv4 = "0.0.0.0";
  record.IPv6 = "::";
  record.SubnetMask = "0.0.0.0";
  record.DefaultIPGateway = "0.0.0.0";
  record.LogicalName = iface.Name;
  record.MacAddress = MacText(iface.HardwareAddr);
  record.InterfaceIndex = iface.Index;
  return record;
}

void setAddresses(asset::AssetNetwork& record, std::span<const env::NetAddress> addresses) {
  for (const env::NetAddress& address : addresses) {
    std::string ip = AddressText(address.IP);
    if (ip.find(':') == std::string::npos) {
      record.IPv4 = ip;
      record.IPv4List.push_back(std::move(ip));
      record.IPEnabled = true;
    } else {
      record.IPv6 = ip;
      record.IPv6List.push_back(std::move(ip));
    }
    if (address.Mask.size() == 4) {
      record.SubnetMask = AddressText(address.Mask);
      record.SubnetMasks.push_back(record.SubnetMask);
    }
  }
}

std::optional<std::int64_t> ParseSpeed(std::string_view content) {
  return text::ParseInt<std::int64_t>(text::Trim(content, "\n"));
}

Properties ParseUdevProperties(std::string_view entry) {
  Properties properties;
  for (const std::string_view line : text::Split(entry, '\n')) {
    if (!line.starts_with("E:")) {
      continue;
    }
    if (auto pair = text::SplitOnce(line.substr(2), "=")) {
      properties.insert_or_assign(std::string(text::TrimSpace(pair->first)),
                                  std::string(text::TrimSpace(pair->second)));
    }
  }
  return properties;
}

Result<std::vector<Network>> getNetworkVersion(std::string_view xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    return {{}, Errorf("XML syntax error at offset %d: %s", parsed.offset, parsed.description())};
  }
  // Every "node" element inside another element whose id mentions
  // "network", in document order.
  std::vector<Network> networks;
  struct Walker final : pugi::xml_tree_walker {
    std::vector<Network>* out = nullptr;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && std::string_view(node.name()) == "node" &&
          node.parent().type() == pugi::node_element &&
          std::string_view(node.attribute("id").value()).find("network") != std::string_view::npos) {
        out->push_back({ChildText(node, "description"), ChildText(node, "version")});
      }
      return true;
    }
  } walker;
  walker.out = &networks;
  document.traverse(walker);
  return {std::move(networks), nullptr};
}

Properties ParseLease(std::string_view content) {
  if (const std::size_t last = content.rfind("lease "); last != std::string_view::npos) {
    content.remove_prefix(last);
  }
  Properties lease;
  for (const std::string_view rawLine : text::Split(content, '\n')) {
    const std::string_view line = text::Trim(text::TrimSpace(rawLine), ";");
    if (line.starts_with("}")) {
      break;
    }
    auto words = text::SplitOnce(line, " ");
    if (!words) {
      continue;
    }
    if (line.starts_with("option ")) {
      words = text::SplitOnce(line.substr(7), " ");
      if (!words) {
        continue;
      }
    }
    lease.insert_or_assign(std::string(text::TrimSpace(words->first)), std::string(text::TrimSpace(words->second)));
  }
  return lease;
}

std::optional<Time> ParseLeaseTime(std::string_view value) {
  // The weekday digit and its blank go; the rest is the UTC date and time
  // "yyyy/mm/dd hh:mm:ss", every field of fixed width.
  if (value.size() >= 3) {
    value.remove_prefix(2);
  }
  if (value.size() != 19 || value[4] != '/' || value[7] != '/' || value[10] != ' ' || value[13] != ':' ||
      value[16] != ':') {
    return std::nullopt;
  }
  const auto field = [&](std::size_t at, std::size_t width) -> std::optional<int> {
    const std::string_view digits = value.substr(at, width);
    return IsDigits(digits) ? text::ParseInt<int>(digits) : std::nullopt;
  };
  const auto year = field(0, 4);
  const auto month = field(5, 2);
  const auto day = field(8, 2);
  const auto hour = field(11, 2);
  const auto minute = field(14, 2);
  const auto second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) {
    return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  CivilTime civil;
  civil.year = *year;
  civil.month = *month;
  civil.day = *day;
  civil.hour = *hour;
  civil.minute = *minute;
  civil.second = *second;
  return Time::FromCivil(civil, 0);
}

void applyLease(asset::AssetNetwork& record, const Properties& lease) {
  if (const auto server = lease.find("dhcp-server-identifier"); server != lease.end()) {
    record.DhcpServer = server->second;
    record.DhcpEnabled = true;
    record.DnsServers = SplitComma(server->second);
  }
  if (const auto routers = lease.find("routers"); routers != lease.end()) {
    record.DefaultIPGateway = routers->second;
    record.DefaultIPGateways = SplitComma(routers->second);
  }
  if (const auto renew = lease.find("renew"); renew != lease.end()) {
    record.DhcpLeaseObtained = ParseLeaseTime(renew->second).value_or(Time{});
  }
  if (const auto expire = lease.find("expire"); expire != lease.end()) {
    record.DhcpLeaseExpires = ParseLeaseTime(expire->second).value_or(Time{});
  }
}

void getNICSpeed(const core::MachineContext& machine, asset::AssetNetwork& record) {
  std::string path(kSysClassNet);
  path += record.LogicalName;
  path += kSpeedFile;
  auto [content, err] = machine.Files->ReadFile(path);
  if (err) {
    return;
  }
  if (const auto speed = ParseSpeed(content)) {
    record.Speed = *speed;
  }
}

Result<std::vector<Network>> GetNetwork(const core::MachineContext& machine) {
  auto [output, err] = core::ListerClassOutput(machine, {"network"}, core::networkQueryTimeout);
  if (err) {
    return {{}, err};
  }
  return getNetworkVersion(output);
}

const std::vector<Network>& NetworkNodes::Get() {
  if (!nodes_) {
    // A lister that is missing or fails adds no versions; that is all.
    nodes_ = GetNetwork(machine_).value;
  }
  return *nodes_;
}

void getVendorProduct(const core::MachineContext& machine, asset::AssetNetwork& record, NetworkNodes& nodes) {
  auto [entry, err] = machine.Files->ReadFile(std::string(kUdevNetworkEntry) + std::to_string(record.InterfaceIndex));
  if (err) {
    return;
  }
  const Properties properties = ParseUdevProperties(entry);
  if (const auto vendor = properties.find(kVendorProperty); vendor != properties.end()) {
    record.Vendor = vendor->second;
  }
  const auto model = properties.find(kModelProperty);
  if (model == properties.end()) {
    return;
  }
  record.Product = model->second;
  std::string_view classWord;
  if (record.Product.find("Ethernet") != std::string::npos) {
    classWord = "Ethernet";
  } else if (record.Product.find("Wireless") != std::string::npos) {
    classWord = "Wireless";
  } else {
    return;
  }
  const std::vector<Network>& networks = nodes.Get();
  const auto match = std::find_if(networks.begin(), networks.end(),
                                  [&](const Network& n) { return n.Description.find(classWord) != std::string::npos; });
  if (match != networks.end()) {
    record.Version = match->Version;
  }
}

std::string getDHCPLeaseFilePath(const core::MachineContext& machine, const asset::AssetNetwork& record) {
  std::string dhclient = ReplaceFirst(kDhclientLeaseFile, kNicNamePlaceholder, record.LogicalName);
  if (machine.Files->Exists(dhclient)) {
    return dhclient;
  }
  const std::string suffix = ReplaceFirst(kNetworkManagerLeaseSuffix, kNicNamePlaceholder, record.LogicalName);
  auto [names, err] = machine.Files->ListDirectory(std::string(kNetworkManagerDir));
  if (err) {
    return "";
  }
  // Names come sorted, so of files with the same time the first one wins.
  std::string newest;
  Time newestTime;
  for (const std::string& name : names) {
    if (!MatchesStarPattern(name, kNetworkManagerLeasePrefix, suffix)) {
      continue;
    }
    std::string path = std::string(kNetworkManagerDir) + "/" + name;
    auto [info, statErr] = machine.Files->Stat(path);
    if (statErr) {
      continue;
    }
    if (newest.empty() || Later(info.ModTime, newestTime)) {
      newest = std::move(path);
      newestTime = info.ModTime;
    }
  }
  return newest;
}

Properties readDHCPLeaseFile(const core::MachineContext& machine, const asset::AssetNetwork& record) {
  const std::string path = getDHCPLeaseFilePath(machine, record);
  if (path.empty()) {
    return {};
  }
  auto [content, err] = machine.Files->ReadFile(path);
  if (err) {
    return {};
  }
  return ParseLease(content);
}

void getDHCPDetails(const core::MachineContext& machine, asset::AssetNetwork& record) {
  applyLease(record, readDHCPLeaseFile(machine, record));
}

Result<std::vector<asset::AssetNetwork>> NetworkDalImplTO::Info(const core::MachineContext& machine) {
  if (!machine.Interfaces) {
    return {{}, MakeError("network interfaces: no listing available")};
  }
  auto [interfaces, err] = machine.Interfaces->Interfaces();
  if (err) {
    return {{}, err};
  }
  NetworkNodes nodes(machine);
  std::vector<asset::AssetNetwork> records;
  records.reserve(interfaces.size());
  for (const env::NetInterface& iface : interfaces) {
    asset::AssetNetwork record = TemplateRecord(iface);
    getNICSpeed(machine, record);
    getVendorProduct(machine, record, nodes);
    auto [addresses, addressErr] = machine.Interfaces->Addresses(iface);
    if (addressErr) {
      records.push_back(std::move(record));
      return {std::move(records), addressErr};
    }
    setAddresses(record, addresses);
    getDHCPDetails(machine, record);
    if (record.IPv4 != kLoopbackIPv4) {
      records.push_back(std::move(record));
    }
  }
  return {std::move(records), nullptr};
}

Result<std::vector<asset::AssetNetwork>> NetworkDalImpl::Info(const core::MachineContext& /*machine*/) {
  return {{}, MakeError("ErrNotImplemented")};
}

}  // namespace plugin::dal::network
