/*
 * Carries the settings of a network adapter as one flat record: addressing, DHCP lease, name
 * servers and link data. Code elsewhere fills the members, and Fields then pairs each with its key
 * for writing and reading. The record does no checking or conversion of its own, so texts go out
 * as they were stored.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resourceModel/Record.h"

namespace plugin::resourceModel::asset {

// One network adapter with its addresses. An address that was not found is an empty text
// and is left out, never replaced by a default such as 0.0.0.0.
struct AssetNetwork final : Record<AssetNetwork> {
  std::string Vendor;
  std::string Product;
  // Starts as false and is written even then, so an adapter whose DHCP state was never set looks
  // the same as one with DHCP off. The same holds for IPEnabled.
  bool DhcpEnabled = false;
  std::string DhcpServer;
  std::vector<std::string> DhcpServers;
  plugin::Time DhcpLeaseObtained;
  plugin::Time DhcpLeaseExpires;
  std::vector<std::string> DnsServers;
  bool IPEnabled = false;
  std::string IPv4;
  // Separate from IPv4, with nothing here copying one into the other. If only the list is filled,
  // ipv4List appears and ipv4 is left out. The other pairs of a single value and a list work
  // alike.
  std::vector<std::string> IPv4List;
  std::string IPv6;
  std::vector<std::string> IPv6List;
  std::string SubnetMask;
  std::vector<std::string> SubnetMasks;
  std::string DefaultIPGateway;
  std::vector<std::string> DefaultIPGateways;
  std::string MacAddress;
  std::string WinsPrimaryServer;
  std::string WinsSecondaryServer;
  std::string LogicalName;
  std::int32_t InterfaceIndex = 0;
  std::int64_t Speed = 0;
  std::string Version;
  std::string IPv4IntfCname;
  std::string IPv4NtSign;
  std::vector<std::string> EthMedoption;
  std::string EthMedSubtype;
  std::string DhcpDomainname;
  // A plain number that is not computed from DhcpLeaseObtained and DhcpLeaseExpires; whoever sets
  // the times must set it as well.
  std::int32_t DhcpLeaseDuration = 0;
  std::string DhcpMsgType;
  std::string DhcpRouters;
  std::string DhcpSubnetmask;

  template <class Self, class Visitor>
  static void Fields(Self& r, Visitor& v) {
    v.Field("vendor", r.Vendor, Omit::Empty);
    v.Field("product", r.Product, Omit::Empty);
    v.Field("dhcpEnabled", r.DhcpEnabled);
    v.Field("dhcpServer", r.DhcpServer, Omit::Empty);
    v.Field("dhcpServers", r.DhcpServers, Omit::Empty);
    v.Field("dhcpLeaseObtained", r.DhcpLeaseObtained, Omit::Empty);
    v.Field("dhcpLeaseExpires", r.DhcpLeaseExpires, Omit::Empty);
    v.Field("dnsServers", r.DnsServers, Omit::Empty);
    v.Field("ipEnabled", r.IPEnabled);
    v.Field("ipv4", r.IPv4, Omit::Empty);
    v.Field("ipv4List", r.IPv4List, Omit::Empty);
    v.Field("ipv6", r.IPv6, Omit::Empty);
    v.Field("ipv6List", r.IPv6List, Omit::Empty);
    v.Field("subnetMask", r.SubnetMask, Omit::Empty);
    v.Field("subnetMasks", r.SubnetMasks, Omit::Empty);
    v.Field("defaultIPGateway", r.DefaultIPGateway, Omit::Empty);
    v.Field("defaultIPGateways", r.DefaultIPGateways, Omit::Empty);
    v.Field("macAddress", r.MacAddress, Omit::Empty);
    v.Field("winsPrimaryServer", r.WinsPrimaryServer, Omit::Empty);
    v.Field("winsSecondaryServer", r.WinsSecondaryServer, Omit::Empty);
    v.Field("logicalName", r.LogicalName, Omit::Empty);
    // Written without Omit::Empty, as are speed and dhcpLeaseDuration, so a 0 in the output can
    // mean that no value was set.
    v.Field("interfaceIndex", r.InterfaceIndex);
    v.Field("speed", r.Speed);
    v.Field("version", r.Version, Omit::Empty);
    v.Field("ipv4IntfCname", r.IPv4IntfCname, Omit::Empty);
    v.Field("ipv4NtSign", r.IPv4NtSign, Omit::Empty);
    v.Field("ethMedoption", r.EthMedoption, Omit::Empty);
    v.Field("ethMedSubtype", r.EthMedSubtype, Omit::Empty);
    v.Field("dhcpDomainname", r.DhcpDomainname, Omit::Empty);
    v.Field("dhcpLeaseDuration", r.DhcpLeaseDuration);
    v.Field("dhcpMsgType", r.DhcpMsgType, Omit::Empty);
    v.Field("dhcpRouters", r.DhcpRouters, Omit::Empty);
    v.Field("dhcpSubnetmask", r.DhcpSubnetmask, Omit::Empty);
  }

  // Lists compare element by element in order, so the same DNS servers in another order make two
  // adapters unequal.
  bool operator==(const AssetNetwork&) const = default;
};

}  // namespace plugin::resourceModel::asset

namespace plugin::resourceModel {
// Paired with the instantiation in AssetNetwork.cpp; the two lines have to be added or removed
// together.
extern template class Record<asset::AssetNetwork>;
}  // namespace plugin::resourceModel
