#pragma once

// The network adapters of the machine: the kernel's interfaces and
// addresses, each interface's link speed, its udev vendor and model, the
// hardware lister's version for it, and the values of its DHCP lease. The
// parsers are pure; the rest reads the machine only through the context it
// is given.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/NetInterfaces.h"
#include "common/exception/Error.h"
#include "common/timeutil/Time.h"
#include "dal/core/MachineContext.h"
#include "dal/network/DhcpLease.h"
#include "resourceModel/asset/AssetNetwork.h"

namespace plugin::dal::network {

namespace asset = resourceModel::asset;

// A network node of the hardware lister's XML.
struct Network {
  std::string Description;
  std::string Version;
  // The interfaces the node names ("logicalname" children).
  std::vector<std::string> LogicalNames;

  bool operator==(const Network&) const = default;
};

// Hardware address bytes as lower-case hexadecimal pairs joined by ":".
[[nodiscard]] std::string MacText(std::span<const std::uint8_t> address);
// Four bytes in dotted form; sixteen in the compressed IPv6 form (the
// longest run of two or more zero groups, the first of equal runs, written
// "::"; an IPv4-mapped address ends in dotted form). Other lengths give "".
[[nodiscard]] std::string AddressText(std::span<const std::uint8_t> address);

// An interface's record before anything is read about it: the unknown
// addresses as 0.0.0.0 and ::.
[[nodiscard]] asset::AssetNetwork TemplateRecord(const env::NetInterface& iface);
// Adds the addresses, in order: the last IPv4 and IPv6 address become the
// interface's own, and each IPv4 mask is added in dotted form.
void setAddresses(asset::AssetNetwork& record, std::span<const env::NetAddress> addresses);

// The content of a speed file: a decimal number between line feeds.
[[nodiscard]] std::optional<std::int64_t> ParseSpeed(std::string_view content);
// The network nodes of the hardware lister's XML, in document order.
[[nodiscard]] Result<std::vector<Network>> getNetworkVersion(std::string_view xml);

// Sets the DHCP server, DNS servers, gateways and lease times of a lease:
// the DNS servers are the lease's own, else the DHCP server.
void applyLeaseValues(asset::AssetNetwork& record, const LeaseValues& lease);
// The same for the values of a dhclient lease.
void applyLease(asset::AssetNetwork& record, const Properties& lease);

// Fills Speed from the interface's speed file; leaves it when there is none.
void getNICSpeed(const core::MachineContext& machine, asset::AssetNetwork& record);

// Runs "lshw -c network -quiet -xml" and reads its network nodes.
[[nodiscard]] Result<std::vector<Network>> GetNetwork(const core::MachineContext& machine);

// The hardware lister's network nodes for one collection: the lister runs
// the first time they are asked for, and at most once; a failure gives no
// nodes.
class NetworkNodes {
 public:
  explicit NetworkNodes(const core::MachineContext& machine) : machine_(machine) {}
  [[nodiscard]] const std::vector<Network>& Get();

 private:
  const core::MachineContext& machine_;
  std::optional<std::vector<Network>> nodes_;
};

// Fills Vendor and Product from the interface's udev entry and, for an
// Ethernet or wireless product, Version from the lister node that names the
// interface, else from the first lister node of that kind.
void getVendorProduct(const core::MachineContext& machine, asset::AssetNetwork& record, NetworkNodes& nodes);

// The interface's dhclient lease file, else the newest NetworkManager one;
// "" when there is none.
[[nodiscard]] std::string getDHCPLeaseFilePath(const core::MachineContext& machine, const asset::AssetNetwork& record);
// The values of the last lease of the interface's lease file; none when it
// cannot be read.
[[nodiscard]] Properties readDHCPLeaseFile(const core::MachineContext& machine, const asset::AssetNetwork& record);
// The lease values of the dhclient or NetworkManager file; when there is
// none, of systemd-networkd's lease, else of dhcpcd's. A lease that cannot
// be read adds nothing.
void getDHCPDetails(const core::MachineContext& machine, asset::AssetNetwork& record);
// When no lease named a router: the gateways of the interface's default
// routes, as the kernel holds them.
void getDefaultGateway(const core::MachineContext& machine, asset::AssetNetwork& record);

// The collector of the full inventory: one record per interface in the
// kernel's order, the one whose last IPv4 address is 127.0.0.1 left out.
// When the addresses of an interface cannot be listed, the records so far
// (that interface's included) and the error.
struct NetworkDalImplTO {
  [[nodiscard]] static Result<std::vector<asset::AssetNetwork>> Info(const core::MachineContext& machine);
};

// The collector of the network category: not implemented on this system.
struct NetworkDalImpl {
  [[nodiscard]] static Result<std::vector<asset::AssetNetwork>> Info(const core::MachineContext& machine);
};

}  // namespace plugin::dal::network
