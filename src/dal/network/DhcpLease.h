#pragma once

// What the DHCP clients record about an interface's lease, read from their
// files: dhclient's (and NetworkManager's dhclient) text blocks,
// systemd-networkd's KEY=VALUE lines and dhcpcd's binary DHCP message. Pure
// parsers: the network collector finds the files and maps the values.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/timeutil/Time.h"

namespace plugin::dal::network {

// Name to value, a later entry of a name replacing an earlier one.
using Properties = std::map<std::string, std::string, std::less<>>;

// A value split at ",", every piece kept as it is.
[[nodiscard]] std::vector<std::string> SplitAtCommas(std::string_view value);

// Where the last lease block of a dhclient lease file begins: the last line
// that begins with "lease " outside quoted text (so that a server's string
// option holding "lease {" cannot stand in for it); npos when there is none.
[[nodiscard]] std::size_t LastLeaseBlock(std::string_view content);
// The values of the last lease block of a dhclient lease file.
[[nodiscard]] Properties ParseLease(std::string_view content);
// A lease time ("3 2024/05/01 10:20:30", UTC) or nothing when it does not
// fit ("never").
[[nodiscard]] std::optional<Time> ParseLeaseTime(std::string_view value);

// What any DHCP client's lease says, in the form the record takes it. A
// value the lease does not hold is absent.
struct LeaseValues {
  std::optional<std::string> Server;
  // The routers as one text, several joined by ",".
  std::optional<std::string> Routers;
  std::optional<std::vector<std::string>> DnsServers;
  std::optional<Time> Obtained;
  std::optional<Time> Expires;

  bool operator==(const LeaseValues&) const = default;
};
// The values of a dhclient lease.
[[nodiscard]] LeaseValues DhclientLeaseValues(const Properties& lease);
// The options of a DHCP message (a BOOTP header, the magic cookie, then the
// options, also those in the file and server name fields when the message
// says they are overloaded), each code's pieces joined in order. An error
// when the message is short, has no cookie, or an option runs past the end
// or the list has no end mark.
using DhcpOptions = std::map<std::uint8_t, std::string>;
[[nodiscard]] Result<DhcpOptions> ReadDhcpOptions(std::span<const std::uint8_t> message);
// The values of a dhcpcd lease file (the server's acknowledgement as
// received) written at `written`; an error when it is malformed.
[[nodiscard]] Result<LeaseValues> DhcpcdLeaseValues(std::span<const std::uint8_t> lease, const Time& written);
// The values of a systemd-networkd lease file (KEY=VALUE lines) written at
// `written`; an error when it is malformed.
[[nodiscard]] Result<LeaseValues> NetworkdLeaseValues(std::string_view lease, const Time& written);
// A span of seconds as networkd writes it: plain seconds, or "1d 2h 3min
// 4s" and the like; nothing for "infinity" or text that does not fit.
[[nodiscard]] std::optional<std::int64_t> ParseNetworkdSeconds(std::string_view text);

}  // namespace plugin::dal::network
