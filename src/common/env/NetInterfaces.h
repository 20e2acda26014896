#pragma once

// The seam for the kernel's list of network interfaces, their addresses and
// their default gateways. The program asks the kernel (rtnetlink); a test
// hands out a fixed listing instead.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/exception/Error.h"

namespace plugin::env {

struct NetInterface {
  std::int32_t Index = 0;
  std::string Name;
  // Empty when the interface has none (loopback, IP tunnels).
  std::vector<std::uint8_t> HardwareAddr;

  bool operator==(const NetInterface&) const = default;
};

// One address of an interface: 4 bytes of IP and mask for IPv4, 16 of each
// for IPv6.
struct NetAddress {
  std::vector<std::uint8_t> IP;
  std::vector<std::uint8_t> Mask;

  bool operator==(const NetAddress&) const = default;
};

class NetInterfaces {
 public:
  virtual ~NetInterfaces() = default;

  // The interfaces in the order the kernel lists them.
  [[nodiscard]] virtual Result<std::vector<NetInterface>> Interfaces() const = 0;
  // The addresses of one interface in the order the kernel lists them.
  [[nodiscard]] virtual Result<std::vector<NetAddress>> Addresses(const NetInterface& iface) const = 0;
  // The gateways (4 bytes each) of the interface's IPv4 default routes in
  // the main table, the one the kernel prefers (lowest metric) first, each
  // once; empty when the interface has no default route.
  [[nodiscard]] virtual Result<std::vector<std::vector<std::uint8_t>>> DefaultGateways(
      const NetInterface& iface) const = 0;
};

// The kernel's own listing.
[[nodiscard]] std::shared_ptr<const NetInterfaces> GetNetInterfaces();

// A mask of `prefixLength` leading one bits, `bytes` long.
[[nodiscard]] std::vector<std::uint8_t> PrefixMask(int prefixLength, std::size_t bytes);

}  // namespace plugin::env
