#include "dal/network/NetworkDal.h"

#include <algorithm>
#include <array>
#include <limits>

#include <arpa/inet.h>
#include <pugixml.hpp>

#include "common/clar/TransactionId.h"
#include "common/format/Formatter.h"
#include "common/pluginUtils/Stream.h"
#include "common/text/ByteReader.h"
#include "common/text/Text.h"
#include "dal/lshw/HwList.h"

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
// systemd-networkd keeps the DHCP lease of each interface under its index.
constexpr std::string_view kNetworkdLeaseDir = "/run/systemd/netif/leases/";
// dhcpcd's lease files: its own folder of release 7 on, then the names of
// older releases (Raspberry Pi OS kept them in a folder of its own).
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kDhcpcdLeaseFiles = {{
    {"/var/lib/dhcpcd/", ".lease"},
    {"/var/lib/dhcpcd/dhcpcd-", ".lease"},
    {"/var/lib/dhcpcd5/dhcpcd-", ".lease"},
}};

constexpr std::string_view kLoopbackIPv4 = "127.0.0.1";
constexpr const char* kLshwProgram = "lshw";

// DHCP message layout and the option codes read from it.
constexpr std::size_t kBootpServerNameAt = 44;
constexpr std::size_t kBootpServerNameSize = 64;
constexpr std::size_t kBootpFileAt = 108;
constexpr std::size_t kBootpFileSize = 128;
constexpr std::size_t kDhcpCookieAt = 236;
constexpr std::size_t kDhcpOptionsAt = 240;
constexpr std::array<std::uint8_t, 4> kDhcpCookie = {99, 130, 83, 99};
constexpr std::uint8_t kOptionPad = 0;
constexpr std::uint8_t kOptionEnd = 255;
constexpr std::uint8_t kOptionRouters = 3;
constexpr std::uint8_t kOptionDnsServers = 6;
constexpr std::uint8_t kOptionLeaseTime = 51;
constexpr std::uint8_t kOptionOverload = 52;
constexpr std::uint8_t kOptionServerIdentifier = 54;
// The lease time that means "never expires".
constexpr std::uint32_t kInfiniteLeaseTime = 0xFFFFFFFF;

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
  out += lshw::ElementText(node);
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

// The plain texts of the `name` children (interface names hold no markup).
std::vector<std::string> ChildTexts(const pugi::xml_node& node, const char* name) {
  std::vector<std::string> texts;
  for (const pugi::xml_node child : node.children(name)) {
    texts.emplace_back(child.child_value());
  }
  return texts;
}

// A whole second in UTC, `seconds` after `time`.
Time SecondsAfter(const Time& time, std::int64_t seconds) {
  return {time.UnixSeconds() + seconds, 0, 0};
}

bool IsIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  return inet_pton(AF_INET, std::string(text).c_str(), bytes.data()) == 1;
}

std::string JoinComma(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) {
    if (!out.empty()) {
      out += ',';
    }
    out += piece;
  }
  return out;
}

// An option holding IPv4 addresses: a non-empty multiple of four bytes.
Result<std::vector<std::string>> AddressOption(std::string_view value, std::uint8_t code) {
  if (value.empty() || value.size() % 4 != 0) {
    return {{}, Errorf("DHCP option %d holds %d bytes, not IPv4 addresses", code, value.size())};
  }
  std::vector<std::string> addresses;
  for (std::size_t at = 0; at < value.size(); at += 4) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data() + at);
    addresses.push_back(AddressText(std::span<const std::uint8_t>(bytes, 4)));
  }
  return {std::move(addresses), nullptr};
}

// Reads the options of one area of a DHCP message into `options`. The
// options area must end with the end mark; the overloaded file and server
// name fields may simply fill up.
Error ReadOptionArea(const text::ByteReader& area, bool endRequired, DhcpOptions& options) {
  std::size_t at = 0;
  for (;;) {
    const std::optional<std::uint8_t> code = area.U8(at);
    if (!code) {
      return endRequired ? MakeError("DHCP options without an end mark") : nullptr;
    }
    const std::uint8_t option = *code;
    if (option == kOptionEnd) {
      return nullptr;
    }
    if (option == kOptionPad) {
      ++at;
      continue;
    }
    const std::optional<std::uint8_t> length = area.U8(at + 1);
    if (!length) {
      return Errorf("DHCP option %d runs past the end of the message", option);
    }
    const std::size_t size = *length;
    const auto value = area.Bytes(at + 2, size);
    if (!value) {
      return Errorf("DHCP option %d runs past the end of the message", option);
    }
    options[option].append(reinterpret_cast<const char*>(value->data()), value->size());
    at += 2 + size;
  }
}

// A lease file that exists: its path and modification time.
struct LeaseFile {
  std::string path;
  Time written;
};

std::optional<LeaseFile> ExistingFile(const core::MachineContext& machine, std::string path) {
  auto [info, err] = machine.Files->Stat(path);
  if (err) {
    return std::nullopt;
  }
  return LeaseFile{std::move(path), info.ModTime};
}

void LogIgnoredLease(const core::MachineContext& machine, const std::string& path, const Error& err) {
  if (machine.Log) {
    machine.Log->Debug(clar::CurrentTransactionID(), "DHCP lease %s ignored : %+v", path, err);
  }
}

// The values of the lease file at `file`, read by `parse`; none, logged,
// when it cannot be read or is malformed.
template <class Parse>
std::optional<LeaseValues> ReadLeaseFile(const core::MachineContext& machine, const LeaseFile& file, Parse parse) {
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
    if (file && (!newest || Later(file->written, newest->written))) {
      newest = std::move(file);
    }
  }
  if (!newest) {
    return std::nullopt;
  }
  return ReadLeaseFile(machine, *newest, [](std::string_view content, const Time& written) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    return DhcpcdLeaseValues(std::span<const std::uint8_t>(bytes, content.size()), written);
  });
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
        out->push_back({ChildText(node, "description"), ChildText(node, "version"), ChildTexts(node, "logicalname")});
      }
      return true;
    }
  } walker;
  walker.out = &networks;
  document.traverse(walker);
  return {std::move(networks), nullptr};
}

std::size_t LastLeaseBlock(std::string_view content) {
  std::size_t last = std::string_view::npos;
  bool quoted = false;
  bool lineStart = true;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (lineStart && !quoted) {
      const std::size_t first = content.find_first_not_of(" \t", i);
      if (first != std::string_view::npos && content.substr(first).starts_with("lease ")) {
        last = i;
      }
    }
    lineStart = c == '\n';
    if (!quoted) {
      quoted = c == '"';
    } else if (c == '\\') {
      // An escaped character, a quote included, stays inside the text.
      ++i;
    } else if (c == '"') {
      quoted = false;
    }
  }
  return last;
}

Properties ParseLease(std::string_view content) {
  if (const std::size_t last = LastLeaseBlock(content); last != std::string_view::npos) {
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

LeaseValues DhclientLeaseValues(const Properties& lease) {
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = lease.find(name);
    return found == lease.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  LeaseValues values;
  values.Server = value("dhcp-server-identifier");
  values.Routers = value("routers");
  if (const auto dns = value("domain-name-servers")) {
    values.DnsServers = SplitComma(*dns);
  }
  const auto expire = value("expire");
  if (expire) {
    values.Expires = ParseLeaseTime(*expire);
  }
  // The renewal time is no time of obtaining: a lease of known length was
  // obtained that long before it expires.
  const auto leaseTime = text::ParseInt<std::uint32_t>(value("dhcp-lease-time").value_or(""));
  if (values.Expires && leaseTime) {
    values.Obtained = SecondsAfter(*values.Expires, -static_cast<std::int64_t>(*leaseTime));
  } else if (const auto renew = value("renew")) {
    values.Obtained = ParseLeaseTime(*renew);
  }
  return values;
}

void applyLeaseValues(asset::AssetNetwork& record, const LeaseValues& lease) {
  if (lease.Server) {
    record.DhcpServer = *lease.Server;
    record.DhcpEnabled = true;
    record.DnsServers = SplitComma(*lease.Server);
  }
  if (lease.DnsServers) {
    record.DnsServers = *lease.DnsServers;
  }
  if (lease.Routers) {
    record.DefaultIPGateway = *lease.Routers;
    record.DefaultIPGateways = SplitComma(*lease.Routers);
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

Result<DhcpOptions> ReadDhcpOptions(std::span<const std::uint8_t> message) {
  const text::ByteReader reader(message);
  const auto cookie = reader.Bytes(kDhcpCookieAt, kDhcpCookie.size());
  if (!cookie) {
    return {{}, Errorf("DHCP message of %d bytes is shorter than its header", message.size())};
  }
  if (!std::equal(cookie->begin(), cookie->end(), kDhcpCookie.begin())) {
    return {{}, MakeError("DHCP message without the magic cookie")};
  }
  DhcpOptions options;
  const auto area = reader.Sub(kDhcpOptionsAt, message.size() - kDhcpOptionsAt);
  if (!area) {
    return {{}, Errorf("DHCP message of %d bytes is shorter than its header", message.size())};
  }
  if (Error err = ReadOptionArea(*area, true, options)) {
    return {{}, err};
  }
  // A full options area may go on in the file field, then in the server
  // name field.
  const auto overload = options.find(kOptionOverload);
  if (overload == options.end()) {
    return {std::move(options), nullptr};
  }
  const unsigned fields = overload->second.size() == 1 ? static_cast<unsigned char>(overload->second[0]) : 0U;
  if (fields < 1 || fields > 3) {
    return {{}, MakeError("DHCP option 52 names no overloaded field")};
  }
  const auto file = reader.Sub(kBootpFileAt, kBootpFileSize);
  const auto serverName = reader.Sub(kBootpServerNameAt, kBootpServerNameSize);
  if (!file || !serverName) {
    return {{}, Errorf("DHCP message of %d bytes is shorter than its header", message.size())};
  }
  if ((fields & 1U) != 0) {
    if (Error err = ReadOptionArea(*file, false, options)) {
      return {{}, err};
    }
  }
  if ((fields & 2U) != 0) {
    if (Error err = ReadOptionArea(*serverName, false, options)) {
      return {{}, err};
    }
  }
  return {std::move(options), nullptr};
}

Result<LeaseValues> DhcpcdLeaseValues(std::span<const std::uint8_t> lease, const Time& written) {
  auto [options, err] = ReadDhcpOptions(lease);
  if (err) {
    return {{}, err};
  }
  LeaseValues values;
  if (const auto server = options.find(kOptionServerIdentifier); server != options.end()) {
    if (server->second.size() != 4) {
      return {{},
              Errorf("DHCP option %d holds %d bytes, not one IPv4 address", kOptionServerIdentifier,
                     server->second.size())};
    }
    values.Server = AddressOption(server->second, kOptionServerIdentifier).value.front();
  }
  if (const auto routers = options.find(kOptionRouters); routers != options.end()) {
    auto [addresses, routersErr] = AddressOption(routers->second, kOptionRouters);
    if (routersErr) {
      return {{}, routersErr};
    }
    values.Routers = JoinComma(addresses);
  }
  if (const auto dns = options.find(kOptionDnsServers); dns != options.end()) {
    auto [addresses, dnsErr] = AddressOption(dns->second, kOptionDnsServers);
    if (dnsErr) {
      return {{}, dnsErr};
    }
    values.DnsServers = std::move(addresses);
  }
  // dhcpcd writes the file when it binds or renews the lease and itself
  // takes the file's time as the start of the lease: the lease was obtained
  // then, and runs out the lease time later (an infinite lease never does).
  values.Obtained = SecondsAfter(written, 0);
  if (const auto leaseTime = options.find(kOptionLeaseTime); leaseTime != options.end()) {
    const text::ByteReader seconds(leaseTime->second);
    if (seconds.Size() != 4) {
      return {{}, Errorf("DHCP option %d holds %d bytes, not a lease time", kOptionLeaseTime, seconds.Size())};
    }
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(seconds.U8(at).value_or(0)); };
    const std::uint32_t bigEndian = (byte(0) << 24U) | (byte(1) << 16U) | (byte(2) << 8U) | byte(3);
    if (bigEndian != kInfiniteLeaseTime) {
      values.Expires = SecondsAfter(written, bigEndian);
    }
  }
  return {std::move(values), nullptr};
}

std::optional<std::int64_t> ParseNetworkdSeconds(std::string_view text) {
  if (const auto seconds = text::ParseInt<std::int64_t>(text); seconds && *seconds >= 0) {
    return seconds;
  }
  // The units networkd's time spans use, down to the second.
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 7> kUnits = {{
      {"y", 31557600},
      {"month", 2629800},
      {"w", 604800},
      {"d", 86400},
      {"h", 3600},
      {"min", 60},
      {"s", 1},
  }};
  const std::vector<std::string_view> words = text::SplitBlanks(text);
  if (words.empty()) {
    return std::nullopt;
  }
  std::int64_t total = 0;
  for (const std::string_view word : words) {
    const std::size_t digits = word.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) {
      return std::nullopt;
    }
    const auto count = text::ParseInt<std::int64_t>(word.substr(0, digits));
    const auto unit =
        std::find_if(kUnits.begin(), kUnits.end(), [&](const auto& u) { return u.first == word.substr(digits); });
    if (!count || unit == kUnits.end() || *count > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    total += *count * unit->second;
  }
  return total;
}

Result<LeaseValues> NetworkdLeaseValues(std::string_view lease, const Time& written) {
  Properties keys;
  for (const std::string_view rawLine : text::Split(lease, '\n')) {
    const std::string_view line = text::TrimSpace(rawLine);
    if (line.empty() || line.starts_with('#')) {
      continue;
    }
    const auto pair = text::SplitOnce(line, "=");
    if (!pair || pair->first.empty()) {
      return {{}, Errorf("networkd lease line without a key: %s", line)};
    }
    keys.insert_or_assign(std::string(pair->first), std::string(pair->second));
  }
  const auto addresses = [&](std::string_view key) -> Result<std::optional<std::vector<std::string>>> {
    const auto found = keys.find(key);
    if (found == keys.end() || found->second.empty()) {
      return {std::nullopt, nullptr};
    }
    std::vector<std::string> list;
    for (const std::string_view word : text::SplitBlanks(found->second)) {
      if (!IsIPv4(word)) {
        return {std::nullopt, Errorf("networkd lease %s holds %s, not IPv4 addresses", key, found->second)};
      }
      list.emplace_back(word);
    }
    return {std::move(list), nullptr};
  };
  // Every lease networkd writes has the interface's address; a file cut
  // short may not.
  auto [address, addressErr] = addresses("ADDRESS");
  if (addressErr || !address || address->size() != 1) {
    return {{}, addressErr ? addressErr : MakeError("networkd lease without an ADDRESS")};
  }
  LeaseValues values;
  auto [server, serverErr] = addresses("SERVER_ADDRESS");
  auto [routers, routersErr] = addresses("ROUTER");
  auto [dns, dnsErr] = addresses("DNS");
  for (const Error& err : {serverErr, routersErr, dnsErr}) {
    if (err) {
      return {{}, err};
    }
  }
  if (server) {
    values.Server = JoinComma(*server);
  }
  if (routers) {
    values.Routers = JoinComma(*routers);
  }
  values.DnsServers = std::move(dns);
  // networkd writes the file when it takes or renews the lease: the lease
  // was obtained then and runs out its lifetime later ("infinity" never
  // does). Older releases wrote plain seconds, newer ones a time span.
  values.Obtained = SecondsAfter(written, 0);
  if (const auto lifetime = keys.find("LIFETIME"); lifetime != keys.end() && lifetime->second != "infinity") {
    const auto seconds = ParseNetworkdSeconds(lifetime->second);
    if (!seconds) {
      return {{}, Errorf("networkd lease LIFETIME holds %s, no time span", lifetime->second)};
    }
    values.Expires = SecondsAfter(written, *seconds);
  }
  return {std::move(values), nullptr};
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
  auto [reader, err] = machine.Env->GetEnv()->GetCommandReader(kLshwProgram, {"-c", "network", "-quiet", "-xml"});
  if (err) {
    return {{}, err};
  }
  auto [output, readErr] = ReadAll(*reader);
  if (readErr) {
    return {{}, readErr};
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
  record.DefaultIPGateway = JoinComma(record.DefaultIPGateways);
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
