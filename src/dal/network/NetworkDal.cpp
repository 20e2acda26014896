/*
 * Builds one asset record per network interface of the machine, from the interface listing, sysfs,
 * the udev database, a hardware lister's XML and the lease files of several DHCP clients.
 * NetworkDalImplTO::Info drives it: each record starts from a template of placeholder values, and
 * the following steps overwrite only what they find out. Order matters, since the default gateway
 * is asked of the system only when the lease named no routers. Most sources are optional and leave
 * the record as it was when they fail; a failed interface or address listing is returned as an
 * error. The lister's nodes are shared by all interfaces of one run.
 */
#include "dal/network/NetworkDal.h"

#include <algorithm>
#include <array>

#include <pugixml.hpp>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/ByteReader.h"
#include "common/text/Text.h"
#include "dal/core/TimeBoxes.h"
#include "dal/core/UdevDatabase.h"
#include "dal/lshw/HwList.h"

namespace plugin::dal::network {

namespace {

constexpr std::string_view kSysClassNet = "/sys/class/net/";
constexpr std::string_view kSpeedFile = "/speed";
// The udev record of a network interface: "n" and its index.
constexpr const char* kUdevNetworkEntry = "n";
// The path holds the placeholder below literally; getDHCPLeaseFilePath swaps it for the interface
// name, so "eth0" gives /var/lib/dhcp/dhclient.eth0.leases. Placeholder and templates must change
// together.
constexpr std::string_view kDhclientLeaseFile = "/var/lib/dhcp/dhclient.NICNAME.leases";
constexpr std::string_view kNetworkManagerDir = "/var/lib/NetworkManager";
// The lease files NetworkManager's dhclient instances write: "*" stands for
// any text (the connection's id).
constexpr std::string_view kNetworkManagerLeasePrefix = "dhclient-";
constexpr std::string_view kNetworkManagerLeaseSuffix = "-NICNAME.lease";
constexpr std::string_view kNicNamePlaceholder = "NICNAME";
// systemd-networkd keeps the DHCP lease of each interface under its index.
constexpr std::string_view kNetworkdLeaseDir = "/run/systemd/netif/leases/";
// dhcpcd's lease files: its own folder of release 7 on, then the names of
// older releases (Raspberry Pi OS kept them in a folder of its own).
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kDhcpcdLeaseFiles = {{
    {"/var/lib/dhcpcd/", ".lease"},
    {"/var/lib/dhcpcd/dhcpcd-", ".lease"},
    {"/var/lib/dhcpcd5/dhcpcd-", ".lease"},
}};

// Info drops a record whose IPv4 equals this text exactly; another 127.x.x.x address does not
// count.
constexpr std::string_view kLoopbackIPv4 = "127.0.0.1";

constexpr std::string_view kVendorProperty = "ID_VENDOR_FROM_DATABASE";
constexpr std::string_view kModelProperty = "ID_MODEL_FROM_DATABASE";

// Indexed by a four-bit value, 0 to 15; lower case here makes both MAC and IPv6 texts lower case.
constexpr char kHexDigits[] = "0123456789abcdef";

// Returns an unchanged copy when `from` does not occur. The inserted text is not searched again,
// so an interface name that itself contains the placeholder does no harm.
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

// Needs exactly 16 bytes, which AddressText checks before calling: the code below indexes bytes 10
// and 11 and reads eight groups without a size check of its own.
std::string IPv6Text(std::span<const std::uint8_t> bytes) {
  // IPv4-mapped addresses keep their IPv4 part dotted.
  const bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                      bytes[10] == 0xFF && bytes[11] == 0xFF;
  if (mapped) {
    std::string out = "::ffff:";
    AppendDotted(out, bytes.subspan(12));
    return out;
  }
  const text::ByteReader reader(bytes);
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // The groups are big-endian, as on the wire: bytes 0x0d 0xb8 become 0x0db8. Offsets run from 0
    // to 14, so the fallback is not reached with 16 bytes.
    groups[i] = reader.U16BE(2 * i).value_or(0);
  }
  // The longest run of at least two zero groups, the first of equal runs.
  int bestStart = -1;
  // Starting at 1 means a run must hold at least two groups to win, so a single zero group is
  // written as "0". With no such run bestStart stays -1 and matches no index below.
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
    // The strict comparison keeps the first of equally long runs. For 2001:db8:0:0:0:0:0:1 the run
    // starts at 2 and has length 5.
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
      // One less than the run, because the loop's own increment adds the last step: with start 2
      // and length 5, i becomes 6 and then 7, the group after the run.
      i += bestLength - 1;
      continue;
    }
    // After "::" the text already ends in a colon, and a second separator would give three in a
    // row.
    if (!out.empty() && out.back() != ':') {
      out += ':';
    }
    const unsigned group = groups[static_cast<std::size_t>(i)];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (group >> static_cast<unsigned>(shift)) & 0xFU;
      // Leading zeros are dropped, but the last digit (shift 0) is always written, so 0x0db8 gives
      // "db8" and a zero group gives "0" instead of nothing.
      if (leading && digit == 0 && shift > 0) {
        continue;
      }
      leading = false;
      out += kHexDigits[digit];
    }
  }
  return out;
}

// The text of an element and everything inside it.
void AppendStringValue(const pugi::xml_node& node, std::string& out) {
  out += lshw::ElementText(node);
}

// Takes the first child of that name; an element without one gives an empty string, the same as an
// empty child.
std::string ChildText(const pugi::xml_node& node, const char* name) {
  std::string out;
  if (const pugi::xml_node child = node.child(name)) {
    AppendStringValue(child, out);
  }
  return out;
}

// Whether `name` is "<prefix>*<suffix>" for any text in place of "*".
bool MatchesStarPattern(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The length test keeps prefix and suffix from sharing characters. "dhclient-eth0.lease" (19
  // characters) starts with "dhclient-" and ends with "-eth0.lease", yet 9 + 11 = 20 is longer, so
  // it does not match.
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

// Strictly later: equal times give false, so callers looking for the newest file keep the one they
// found first.
bool Later(const Time& a, const Time& b) {
  if (a.UnixSeconds() != b.UnixSeconds()) {
    return a.UnixSeconds() > b.UnixSeconds();
  }
  return a.Nanosecond() > b.Nanosecond();
}

// The plain texts of the `name` children (interface names hold no markup).
std::vector<std::string> ChildTexts(const pugi::xml_node& node, const char* name) {
  std::vector<std::string> texts;
  for (const pugi::xml_node child : node.children(name)) {
    texts.emplace_back(child.child_value());
  }
  return texts;
}

// A lease file that exists: its path and modification time.
struct LeaseFile {
  std::string path;
  Time written;
};

// Any Stat error counts as "no such file", so an unreachable path is passed over without a log
// entry. The path is moved only after Stat has used it.
std::optional<LeaseFile> ExistingFile(const core::MachineContext& machine, std::string path) {
  auto [info, err] = machine.Files->Stat(path);
  if (err) {
    return std::nullopt;
  }
  return LeaseFile{std::move(path), info.ModTime};
}

// The log is optional, so it is tested before use. An ignored lease is only a debug message,
// because the record is still valid without it.
void LogIgnoredLease(const core::MachineContext& machine, const std::string& path, const Error& err) {
  if (machine.Log) {
    machine.Log->Debug(clar::CurrentTransactionID(), "DHCP lease %s ignored : %+v", path, err);
  }
}

// The values of the lease file at `file`, read by `parse`; none, logged,
// when it cannot be read or is malformed.
template <class Parse>
std::optional<LeaseValues> ReadLeaseFile(const core::MachineContext& machine, const LeaseFile& file, Parse parse) {
  // The content lives until this function returns, which lets `parse` work on views into it. The
  // values it returns own their strings and may outlive it.
  auto [content, err] = machine.Files->ReadFile(file.path);
  if (err) {
    LogIgnoredLease(machine, file.path, err);
    return std::nullopt;
  }
  auto [values, parseErr] = parse(content, file.written);
  if (parseErr) {
    LogIgnoredLease(machine, file.path, parseErr);
    return std::nullopt;
  }
  return values;
}

std::optional<LeaseValues> ReadNetworkdLease(const core::MachineContext& machine, const asset::AssetNetwork& record) {
  // The file is named by the interface index, not its name: index 2 gives
  // /run/systemd/netif/leases/2.
  const auto file = ExistingFile(machine, std::string(kNetworkdLeaseDir) + std::to_string(record.InterfaceIndex));
  if (!file) {
    return std::nullopt;
  }
  return ReadLeaseFile(machine, *file, [](std::string_view content, const Time& written) {
    return NetworkdLeaseValues(content, written);
  });
}

// Of the dhcpcd lease files of the interface, the newest one (an upgrade
// can leave the file of an older release behind).
std::optional<LeaseValues> ReadDhcpcdLease(const core::MachineContext& machine, const asset::AssetNetwork& record) {
  std::optional<LeaseFile> newest;
  for (const auto& [prefix, suffix] : kDhcpcdLeaseFiles) {
    auto file = ExistingFile(machine, std::string(prefix) + record.LogicalName + std::string(suffix));
    // The choice is made by modification time before anything is read. If the newest file turns
    // out malformed, the older ones are not tried; with equal times the earlier entry of the table
    // stays.
    if (file && (!newest || Later(file->written, newest->written))) {
      newest = std::move(file);
    }
  }
  if (!newest) {
    return std::nullopt;
  }
  return ReadLeaseFile(machine, *newest, [](std::string_view content, const Time& written) {
    // The lease is a binary message, so the characters are viewed as unsigned bytes without
    // copying them.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    return DhcpcdLeaseValues(std::span<const std::uint8_t>(bytes, content.size()), written);
  });
}

}  // namespace

// Two digits per byte with colons between, so six bytes give 17 characters. An interface without a
// hardware address gives an empty string.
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

// The length alone decides the family: 4 bytes are IPv4, 16 are IPv6. Any other length gives an
// empty string.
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
    // Only four-byte masks are recorded, so a 16-byte IPv6 mask leaves the subnet fields alone.
    if (address.Mask.size() == 4) {
      record.SubnetMask = AddressText(address.Mask);
      record.SubnetMasks.push_back(record.SubnetMask);
    }
  }
}

// The kernel ends the file with a newline, which must go before the number is parsed: "1000\n"
// gives 1000. Text that is no number gives nothing.
std::optional<std::int64_t> ParseSpeed(std::string_view content) {
  return text::ParseInt<std::int64_t>(text::Trim(content, "\n"));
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
  // The parent test leaves out a "node" that is the document's root. A missing id reads as an
  // empty string and so does not match, while an id such as "network:0" does.
  struct Walker final : pugi::xml_tree_walker {
    std::vector<Network>* out = nullptr;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_element && std::string_view(node.name()) == "node" &&
          node.parent().type() == pugi::node_element &&
          std::string_view(node.attribute("id").value()).find("network") != std::string_view::npos) {
        out->push_back({ChildText(node, "description"), ChildText(node, "version"), ChildTexts(node, "logicalname")});
      }
      // Returning false would end the whole traversal, so nodes that do not match return true as
      // well.
      return true;
    }
  } walker;
  walker.out = &networks;
  document.traverse(walker);
  return {std::move(networks), nullptr};
}

// Absent values leave the record's fields untouched, so this works on a fresh template and for any
// of the DHCP clients.
void applyLeaseValues(asset::AssetNetwork& record, const LeaseValues& lease) {
  if (lease.Server) {
    record.DhcpServer = *lease.Server;
    record.DhcpEnabled = true;
    // The DHCP server stands in as DNS server until the lease's own list, if it has one, replaces
    // it just below. Swapping the two steps would lose the real list.
    record.DnsServers = SplitAtCommas(*lease.Server);
  }
  if (lease.DnsServers) {
    record.DnsServers = *lease.DnsServers;
  }
  if (lease.Routers) {
    record.DefaultIPGateway = *lease.Routers;
    record.DefaultIPGateways = SplitAtCommas(*lease.Routers);
  }
  if (lease.Obtained) {
    record.DhcpLeaseObtained = *lease.Obtained;
  }
  if (lease.Expires) {
    record.DhcpLeaseExpires = *lease.Expires;
  }
}

void applyLease(asset::AssetNetwork& record, const Properties& lease) {
  applyLeaseValues(record, DhclientLeaseValues(lease));
}

// Reads /sys/class/net/<name>/speed. An unreadable file or content that is no number leaves Speed
// as it was.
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
  // The result is kept even when it is empty, so the lister runs at most once per object however
  // many interfaces ask. The returned reference is into this object and must not outlive it.
  if (!nodes_) {
    // A lister that is missing or fails adds no versions; that is all.
    nodes_ = GetNetwork(machine_).value;
  }
  return *nodes_;
}

// Vendor and product come from the udev entry of the interface index, "n2" for index 2. The
// version needs the lister as well, which is consulted only when the product name contains one of
// the two class words, so other interfaces do not cause it to run.
void getVendorProduct(const core::MachineContext& machine, asset::AssetNetwork& record, NetworkNodes& nodes) {
  auto [properties, err] =
      core::ReadUdevProperties(*machine.Files, std::string(kUdevNetworkEntry) + std::to_string(record.InterfaceIndex));
  if (err) {
    return;
  }
  if (const auto vendor = properties.find(kVendorProperty); vendor != properties.end()) {
    record.Vendor = vendor->second;
  }
  const auto model = properties.find(kModelProperty);
  if (model == properties.end()) {
    return;
  }
  record.Product = model->second;
  std::string_view classWord;
  // Case-sensitive, and tested in this order: a product naming both words counts as Ethernet.
  if (record.Product.find("Ethernet") != std::string::npos) {
    classWord = "Ethernet";
  } else if (record.Product.find("Wireless") != std::string::npos) {
    classWord = "Wireless";
  } else {
    return;
  }
  const std::vector<Network>& networks = nodes.Get();
  // The node of this very interface, when the lister names it; else the
  // first of its kind.
  auto match = std::find_if(networks.begin(), networks.end(), [&](const Network& n) {
    return std::find(n.LogicalNames.begin(), n.LogicalNames.end(), record.LogicalName) != n.LogicalNames.end();
  });
  if (match == networks.end()) {
    match = std::find_if(networks.begin(), networks.end(),
                         [&](const Network& n) { return n.Description.find(classWord) != std::string::npos; });
  }
  if (match != networks.end()) {
    record.Version = match->Version;
  }
}

// A dhclient file for the interface wins whatever its age; only without one are NetworkManager's
// files compared by time. An empty string means that neither exists.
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
    // The empty test accepts the first usable file, before newestTime holds a real time.
    if (newest.empty() || Later(info.ModTime, newestTime)) {
      newest = std::move(path);
      newestTime = info.ModTime;
    }
  }
  return newest;
}

// No file and an unreadable file both give an empty map, from which applyLease changes nothing.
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

// Tries the clients in a fixed order and stops at the first hit. An existing dhclient or
// NetworkManager file ends the search even if it yields no values, whereas a networkd lease that
// cannot be read or parsed lets dhcpcd have its turn.
void getDHCPDetails(const core::MachineContext& machine, asset::AssetNetwork& record) {
  if (!getDHCPLeaseFilePath(machine, record).empty()) {
    applyLease(record, readDHCPLeaseFile(machine, record));
    return;
  }
  if (const auto networkd = ReadNetworkdLease(machine, record)) {
    applyLeaseValues(record, *networkd);
    return;
  }
  if (const auto dhcpcd = ReadDhcpcdLease(machine, record)) {
    applyLeaseValues(record, *dhcpcd);
  }
}

// Must run after getDHCPDetails, because routers from the lease take precedence over the system's
// routes.
void getDefaultGateway(const core::MachineContext& machine, asset::AssetNetwork& record) {
  if (!record.DefaultIPGateways.empty() || !machine.Interfaces) {
    return;
  }
  auto [gateways, err] = machine.Interfaces->DefaultGateways({record.InterfaceIndex, record.LogicalName, {}});
  if (err) {
    if (machine.Log) {
      machine.Log->Debug(clar::CurrentTransactionID(), "Default routes of %s unavailable : %+v", record.LogicalName,
                         err);
    }
    return;
  }
  if (gateways.empty()) {
    return;
  }
  // The same form as a lease's routers: all of them in one text, and each.
  for (const std::vector<std::uint8_t>& gateway : gateways) {
    record.DefaultIPGateways.push_back(AddressText(gateway));
  }
  record.DefaultIPGateway = text::Join(record.DefaultIPGateways, ",");
}

Result<std::vector<asset::AssetNetwork>> NetworkDalImplTO::Info(const core::MachineContext& machine) {
  if (!machine.Interfaces) {
    return {{}, MakeError("network interfaces: no listing available")};
  }
  auto [interfaces, err] = machine.Interfaces->Interfaces();
  if (err) {
    return {{}, err};
  }
  // Lives for this one call, so each collection sees fresh lister output while its interfaces
  // share it.
  NetworkNodes nodes(machine);
  std::vector<asset::AssetNetwork> records;
  records.reserve(interfaces.size());
  for (const env::NetInterface& iface : interfaces) {
    asset::AssetNetwork record = TemplateRecord(iface);
    getNICSpeed(machine, record);
    getVendorProduct(machine, record, nodes);
    auto [addresses, addressErr] = machine.Interfaces->Addresses(iface);
    if (addressErr) {
      // A failed address listing ends the run: the caller gets the error together with the records
      // so far, the last of them without addresses, lease or gateway.
      records.push_back(std::move(record));
      return {std::move(records), addressErr};
    }
    setAddresses(record, addresses);
    getDHCPDetails(machine, record);
    // Can be tested only once setAddresses has run. IPv4 holds the interface's last IPv4 address,
    // so that one decides whether the record is left out.
    if (record.IPv4 == kLoopbackIPv4) {
      continue;
    }
    getDefaultGateway(machine, record);
    records.push_back(std::move(record));
  }
  return {std::move(records), nullptr};
}

Result<std::vector<asset::AssetNetwork>> NetworkDalImpl::Info(const core::MachineContext& /*machine*/) {
  return {{}, MakeError("ErrNotImplemented")};
}

}  // namespace plugin::dal::network
