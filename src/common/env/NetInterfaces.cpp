/*
 * Reads network interfaces, their addresses and their IPv4 default gateways from the Linux kernel
 * over rtnetlink. Each query opens its own socket through Dump, which sends one request, splits
 * the replies into messages and passes them to a callback. The callback copies out the fixed
 * header, lets ForEachAttribute walk what follows, and drops whatever does not belong to the
 * question. An interface found by the first query is handed back by the caller to ask for its
 * addresses or gateways, matched by index. Nothing is cached, so the answers can differ if the
 * network changes between calls.
 */
#include "common/env/NetInterfaces.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <span>

#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "common/sys/FileDescriptor.h"

namespace plugin::env {

namespace {

// One rtnetlink message of a dump: its type, the fixed header that follows
// the netlink header, and the attributes after that.
struct Message {
  std::uint16_t type;
  // Starts at the fixed header, not after it, and points into Dump's receive buffer, so it is
  // valid only during the callback.
  std::span<const std::uint8_t> body;
};

using MessageFn = std::function<void(const Message&)>;

// A view, not a copy: the header must stay alive while the view is in use.
template <class Header>
std::span<const std::uint8_t> AsBytes(const Header& header) {
  return {reinterpret_cast<const std::uint8_t*>(&header), sizeof(header)};
}

// Asks the kernel for a dump of `type` (RTM_GETLINK, RTM_GETADDR,
// RTM_GETROUTE) and hands every message of it to `each`, in the kernel's
// order. The request carries `familyHeader` (any family when zeroed); its
// filters are honoured where the kernel checks dump requests strictly, and
// callers filter again.
Error Dump(std::uint16_t type, std::span<const std::uint8_t> familyHeader, const MessageFn& each) {
  auto [sock, sockErr] = sys::Socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE, "netlink socket");
  if (sockErr) {
    return sockErr;
  }
  const int strict = 1;
  // Older kernels do not know the option and dump everything.
  (void)::setsockopt(sock.Get(), SOL_NETLINK, NETLINK_GET_STRICT_CHK, &strict, sizeof(strict));
  const std::size_t headerSize = familyHeader.size();
  // The family array is sized for ifinfomsg, 16 bytes and the largest of the headers sent here;
  // ifaddrmsg takes 8 and rtmsg 12.
  struct {
    nlmsghdr header;
    std::array<std::uint8_t, NLMSG_ALIGN(sizeof(ifinfomsg))> family;
  } request{};
  std::memcpy(request.family.data(), familyHeader.data(), std::min(headerSize, request.family.size()));
  constexpr std::uint32_t kSequence = 1;
  // Counts the 16-byte netlink header and the family header actually used: 32 bytes for links, 24
  // for addresses, 28 for routes. Only that many bytes are sent, not the whole struct.
  request.header.nlmsg_len = NLMSG_LENGTH(headerSize);
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = kSequence;
  // The port id stays zero, which addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const auto* to = reinterpret_cast<const sockaddr*>(&kernel);
  auto sent = sys::SendTo(sock.Get(), &request, request.header.nlmsg_len, to, sizeof(kernel), "netlink send");
  if (sent.err) {
    return sent.err;
  }

  // Large enough for any dump part the kernel sends (it fills at most a
  // few pages per part).
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    auto [got, receiveErr] = sys::Receive(sock.Get(), buffer.data(), buffer.size(), "netlink receive");
    if (receiveErr) {
      return receiveErr;
    }
    // Only NLMSG_DONE ends a dump properly; without this error, a partial list would pass for a
    // complete one.
    if (got == 0) {
      return MakeError("netlink: dump ended early");
    }
    const std::span<const std::uint8_t> received(buffer.data(), got);
    std::size_t offset = 0;
    // One receive can hold several messages, and a dump can take several receives.
    while (offset + sizeof(nlmsghdr) <= received.size()) {
      nlmsghdr header{};
      std::memcpy(&header, received.data() + offset, sizeof(header));
      // Must come before the payload is cut out: a length below the header size would wrap around
      // in the subtraction, and one past the received bytes would reach outside them.
      if (header.nlmsg_len < sizeof(nlmsghdr) || offset + header.nlmsg_len > received.size()) {
        return MakeError("netlink: truncated message");
      }
      const auto payload = received.subspan(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
      // Moves on before any message is skipped, so that skipping cannot loop on the same one.
      // Messages start on 4-byte boundaries: a length of 45 advances by 48.
      offset += NLMSG_ALIGN(header.nlmsg_len);
      if (header.nlmsg_seq != kSequence) {
        continue;
      }
      if (header.nlmsg_type == NLMSG_DONE) {
        // A dump that failed on the way says why at its end.
        std::int32_t status = 0;
        if (payload.size() >= sizeof(status)) {
          std::memcpy(&status, payload.data(), sizeof(status));
        }
        return status < 0 ? SystemError("netlink dump", -status) : nullptr;
      }
      if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr failure{};
        if (payload.size() < sizeof(failure)) {
          return MakeError("netlink: truncated error message");
        }
        std::memcpy(&failure, payload.data(), sizeof(failure));
        // The kernel reports errors as negative errno values, so -19 becomes 19, the ENODEV that
        // Addresses looks for.
        return SystemError("netlink dump", -failure.error);
      }
      // Guarantees the callbacks a body at least as long as the header sent in the request, which
      // lets them copy a header of that same type without checking the size.
      if (payload.size() >= headerSize) {
        each({header.nlmsg_type, payload});
      }
    }
  }
}

// Calls `each(type, value)` for every attribute after a fixed header of
// `headerSize` bytes.
void ForEachAttribute(std::span<const std::uint8_t> body, std::size_t headerSize,
                      const std::function<void(std::uint16_t, std::span<const std::uint8_t>)>& each) {
  std::size_t offset = NLMSG_ALIGN(headerSize);
  while (offset + sizeof(rtattr) <= body.size()) {
    rtattr attribute{};
    std::memcpy(&attribute, body.data() + offset, sizeof(attribute));
    // A malformed length ends the walk quietly; attributes already passed on stand.
    if (attribute.rta_len < sizeof(rtattr) || offset + attribute.rta_len > body.size()) {
      return;
    }
    // rta_len includes the attribute's own 4-byte header, so a length of 8 carries a 4-byte value.
    each(attribute.rta_type, body.subspan(offset + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
    offset += RTA_ALIGN(attribute.rta_len);
  }
}

// IP tunnels carry their tunnel endpoint's address as link-layer address;
// that is no hardware address.
bool IsIPTunnel(unsigned short type, std::size_t addressLength) {
  // The length is tested together with the type, so a 6-byte address is never taken for a tunnel
  // endpoint.
  if (addressLength == 4) {
    return type == ARPHRD_TUNNEL || type == ARPHRD_IPGRE || type == ARPHRD_SIT;
  }
  if (addressLength == 16) {
    return type == ARPHRD_TUNNEL6 || type == ARPHRD_IP6GRE;
  }
  return false;
}

// Empty means no hardware address. An all-zero value, such as the loopback interface reports,
// counts as none, and so does an empty one, because all_of holds for an empty range.
std::vector<std::uint8_t> HardwareAddress(unsigned short type, std::span<const std::uint8_t> value) {
  if (IsIPTunnel(type, value.size()) ||
      std::all_of(value.begin(), value.end(), [](std::uint8_t b) { return b == 0; })) {
    return {};
  }
  return {value.begin(), value.end()};
}

class KernelNetInterfaces final : public NetInterfaces {
 public:
  [[nodiscard]] Result<std::vector<NetInterface>> Interfaces() const override {
    std::vector<NetInterface> interfaces;
    const ifinfomsg anyLink{};
    Error err = Dump(RTM_GETLINK, AsBytes(anyLink), [&](const Message& m) {
      if (m.type != RTM_NEWLINK) {
        return;
      }
      ifinfomsg info{};
      std::memcpy(&info, m.body.data(), sizeof(info));
      NetInterface iface;
      iface.Index = info.ifi_index;
      ForEachAttribute(m.body, sizeof(info), [&](std::uint16_t type, std::span<const std::uint8_t> value) {
        if (type == IFLA_IFNAME) {
          const auto* chars = reinterpret_cast<const char*>(value.data());
          // The kernel's name ends in a NUL, which must not become part of the string: the 5 bytes
          // of "eth0" and its NUL give 4 characters. strnlen also stays inside the value if there
          // is no NUL.
          iface.Name.assign(chars, ::strnlen(chars, value.size()));
        } else if (type == IFLA_ADDRESS) {
          iface.HardwareAddr = HardwareAddress(info.ifi_type, value);
        }
      });
      interfaces.push_back(std::move(iface));
    });
    if (err) {
      return {{}, err};
    }
    return {std::move(interfaces), nullptr};
  }

  [[nodiscard]] Result<std::vector<NetAddress>> Addresses(const NetInterface& iface) const override {
    std::vector<NetAddress> addresses;
    ifaddrmsg ofInterface{};
    // The family is left at zero so that both IPv4 and IPv6 addresses come back.
    ofInterface.ifa_index = static_cast<std::uint32_t>(iface.Index);
    Error err = Dump(RTM_GETADDR, AsBytes(ofInterface), [&](const Message& m) {
      if (m.type != RTM_NEWADDR) {
        return;
      }
      ifaddrmsg info{};
      std::memcpy(&info, m.body.data(), sizeof(info));
      const std::size_t size = info.ifa_family == AF_INET ? 4 : info.ifa_family == AF_INET6 ? 16 : 0;
      // The index is compared again because a kernel that ignores the request's filter sends the
      // addresses of every interface.
      if (size == 0 || static_cast<std::int32_t>(info.ifa_index) != iface.Index) {
        return;
      }
      // On a point-to-point link IFA_ADDRESS is the peer; the interface's
      // own address is IFA_LOCAL.
      std::vector<std::uint8_t> address;
      std::vector<std::uint8_t> local;
      ForEachAttribute(m.body, sizeof(info), [&](std::uint16_t type, std::span<const std::uint8_t> value) {
        if (value.size() != size) {
          return;
        }
        if (type == IFA_ADDRESS) {
          address.assign(value.begin(), value.end());
        } else if (type == IFA_LOCAL) {
          local.assign(value.begin(), value.end());
        }
      });
      // IPv6 addresses usually come with IFA_ADDRESS alone, so that one is used when there is no
      // local address.
      std::vector<std::uint8_t>& ip = local.empty() ? address : local;
      if (ip.empty()) {
        return;
      }
      addresses.push_back({std::move(ip), PrefixMask(info.ifa_prefixlen, size)});
    });
    // Must be tested before the general error below, which would otherwise turn a vanished
    // interface into a failure.
    if (err.Errno() == ENODEV) {
      // The interface went away after it was listed: it has no addresses.
      return {{}, nullptr};
    }
    if (err) {
      return {{}, err};
    }
    return {std::move(addresses), nullptr};
  }

  [[nodiscard]] Result<std::vector<std::vector<std::uint8_t>>> DefaultGateways(
      const NetInterface& iface) const override {
    struct Gateway {
      std::uint32_t metric;
      std::vector<std::uint8_t> address;
    };
    std::vector<Gateway> gateways;
    rtmsg mainTable{};
    mainTable.rtm_family = AF_INET;
    mainTable.rtm_table = RT_TABLE_MAIN;
    Error err = Dump(RTM_GETROUTE, AsBytes(mainTable), [&](const Message& m) {
      if (m.type != RTM_NEWROUTE) {
        return;
      }
      rtmsg info{};
      std::memcpy(&info, m.body.data(), sizeof(info));
      // A destination prefix of length 0 matches everything, which makes the route a default one.
      // Requiring unicast leaves out routes that reject or discard traffic.
      if (info.rtm_family != AF_INET || info.rtm_dst_len != 0 || info.rtm_type != RTN_UNICAST) {
        return;
      }
      // The header's table field has only 8 bits. A larger number such as 1000 arrives in
      // RTA_TABLE, which replaces this value below.
      std::uint32_t table = info.rtm_table;
      // A route without RTA_PRIORITY keeps metric 0 and so sorts ahead of routes that have a
      // higher one.
      std::uint32_t metric = 0;
      std::int32_t outInterface = 0;
      std::vector<std::uint8_t> via;
      // A route over several links names each link and its gateway in a
      // next hop of its own.
      std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> hops;
      ForEachAttribute(m.body, sizeof(info), [&](std::uint16_t type, std::span<const std::uint8_t> value) {
        if (type == RTA_MULTIPATH) {
          hops = NextHops(value);
          return;
        }
        // Has to come before the number handling below, since an IPv4 gateway is also 4 bytes long
        // and would be read as a number.
        if (type == RTA_GATEWAY && value.size() == 4) {
          via.assign(value.begin(), value.end());
          return;
        }
        if (value.size() != sizeof(std::uint32_t)) {
          return;
        }
        std::uint32_t number = 0;
        std::memcpy(&number, value.data(), sizeof(number));
        if (type == RTA_TABLE) {
          table = number;
        } else if (type == RTA_PRIORITY) {
          metric = number;
        } else if (type == RTA_OIF) {
          outInterface = static_cast<std::int32_t>(number);
        }
      });
      if (table != RT_TABLE_MAIN) {
        return;
      }
      // The route's own link and gateway join the list as one more hop, so single and multipath
      // routes share the loop below. Where the route has no gateway of its own, the empty address
      // is dropped there.
      hops.emplace_back(outInterface, std::move(via));
      for (auto& [index, address] : hops) {
        if (index == iface.Index && !address.empty()) {
          gateways.push_back({metric, std::move(address)});
        }
      }
    });
    if (err) {
      return {{}, err};
    }
    // Lowest metric first; the stable sort keeps the kernel's order among equal metrics.
    std::stable_sort(gateways.begin(), gateways.end(),
                     [](const Gateway& a, const Gateway& b) { return a.metric < b.metric; });
    std::vector<std::vector<std::uint8_t>> addresses;
    for (Gateway& g : gateways) {
      if (std::find(addresses.begin(), addresses.end(), g.address) == addresses.end()) {
        addresses.push_back(std::move(g.address));
      }
    }
    return {std::move(addresses), nullptr};
  }

 private:
  // The link and IPv4 gateway of each next hop of a multipath route.
  static std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> NextHops(std::span<const std::uint8_t> value) {
    std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> hops;
    std::size_t offset = 0;
    while (offset + sizeof(rtnexthop) <= value.size()) {
      rtnexthop hop{};
      std::memcpy(&hop, value.data() + offset, sizeof(hop));
      // A bad length ends the walk but keeps the hops read so far. The lower bound also ensures
      // that each pass advances.
      if (hop.rtnh_len < sizeof(rtnexthop) || offset + hop.rtnh_len > value.size()) {
        break;
      }
      std::vector<std::uint8_t> via;
      // The hop's length covers its nested attributes: 16 bytes are the 8-byte rtnexthop and one
      // 8-byte RTA_GATEWAY. Cutting the span there keeps the walk out of the next hop.
      ForEachAttribute(value.subspan(offset, hop.rtnh_len), sizeof(rtnexthop),
                       [&](std::uint16_t type, std::span<const std::uint8_t> attribute) {
                         if (type == RTA_GATEWAY && attribute.size() == 4) {
                           via.assign(attribute.begin(), attribute.end());
                         }
                       });
      // A hop without an IPv4 gateway is still listed, with an empty address that DefaultGateways
      // filters out.
      hops.emplace_back(hop.rtnh_ifindex, std::move(via));
      offset += RTNH_ALIGN(hop.rtnh_len);
    }
    return hops;
  }
};

}  // namespace

// Builds the mask byte by byte: a prefix of 20 over 4 bytes takes 8, 8, 4 and 0 bits and gives
// 255.255.240.0. Lengths out of range are clamped, so 40 over 4 bytes acts as 32 and a negative
// one as 0.
std::vector<std::uint8_t> PrefixMask(int prefixLength, std::size_t bytes) {
  std::vector<std::uint8_t> mask(bytes, 0);
  int left = std::clamp(prefixLength, 0, static_cast<int>(bytes * 8));
  for (std::uint8_t& b : mask) {
    const int bits = std::min(left, 8);
    // Shifting 0xFF00 right moves that many ones into the low byte, and the cast drops the rest: 4
    // bits give 0x0FF0, kept as 0xF0.
    b = static_cast<std::uint8_t>(0xFF00U >> bits);
    left -= bits;
  }
  return mask;
}

// Each call makes a new object, which costs little because the class holds no state.
std::shared_ptr<const NetInterfaces> GetNetInterfaces() {
  return std::make_shared<const KernelNetInterfaces>();
}

}  // namespace plugin::env
