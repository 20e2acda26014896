#include "dal/network/DhcpLease.h"

#include <algorithm>
#include <array>

#include <arpa/inet.h>

#include "common/format/Formatter.h"
#include "common/text/Assignment.h"
#include "common/text/ByteReader.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "common/timeutil/DateReader.h"
#include "dal/network/NetworkDal.h"

namespace plugin::dal::network {

namespace {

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

// A whole second in UTC, `seconds` after `time`.
Time SecondsAfter(const Time& time, std::int64_t seconds) {
  return {time.UnixSeconds() + seconds, 0, 0};
}

bool IsIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  return inet_pton(AF_INET, std::string(text).c_str(), bytes.data()) == 1;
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

}  // namespace

std::vector<std::string> SplitAtCommas(std::string_view value) {
  std::vector<std::string> pieces;
  for (const std::string_view piece : text::Split(value, ',')) {
    pieces.emplace_back(piece);
  }
  return pieces;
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
  auto [time, err] =
      DateReader(value).Year().Literal("/").MonthNumber().Literal("/").Day(2).Literal(" ").Clock(2).Instant();
  if (err) {
    return std::nullopt;
  }
  return time;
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
    values.DnsServers = SplitAtCommas(*dns);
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
    values.Routers = text::Join(addresses, ",");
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
    const std::uint32_t leaseSeconds = seconds.U32BE(0).value_or(0);
    if (leaseSeconds != kInfiniteLeaseTime) {
      values.Expires = SecondsAfter(written, leaseSeconds);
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
    // A count too large for 32 bits is no span networkd writes.
    text::Lexer in(word);
    const auto count = in.ConsumeDecimal<std::uint32_t>();
    const auto unit =
        std::find_if(kUnits.begin(), kUnits.end(), [&](const auto& u) { return u.first == in.Remaining(); });
    if (!count || in.IsEof() || unit == kUnits.end()) {
      return std::nullopt;
    }
    total += std::int64_t{*count} * unit->second;
  }
  return total;
}

Result<LeaseValues> NetworkdLeaseValues(std::string_view lease, const Time& written) {
  Properties keys;
  for (const auto& [line, assignment] : text::ReadAssignments(lease)) {
    if (!assignment || assignment->key.empty()) {
      return {{}, Errorf("networkd lease line without a key: %s", line)};
    }
    keys.insert_or_assign(std::string(assignment->key), std::string(assignment->value));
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
    values.Server = text::Join(*server, ",");
  }
  if (routers) {
    values.Routers = text::Join(*routers, ",");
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

}  // namespace plugin::dal::network
