/*
 * Tests PrefixMask against a table of fixed masks, then compares the listing from GetNetInterfaces
 * with views of the same machine obtained in other ways: if_nameindex for the interfaces,
 * getifaddrs for the addresses and /proc/net/route for the default gateways. Both sides are
 * gathered into ordered maps and sets, so the order in which either source reports its entries has
 * no effect. Each kernel test first fetches the interfaces and then passes them back to the
 * listing for their addresses or gateways.
 */
#include "common/env/NetInterfaces.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace plugin::env {
namespace {

// Prefix lengths outside the address are clamped rather than refused: 33 on four bytes gives all
// ones and -1 gives all zeros. A prefix that ends inside a byte fills it from the high bit: 20 is
// two full bytes and four bits, so the third byte is 240, and 65 is eight full bytes and one bit,
// so the ninth is 128.
TEST(PrefixMask, LeadingOnes) {
  struct Case {
    int prefix;
    std::size_t bytes;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {24, 4, {255, 255, 255, 0}},   {8, 4, {255, 0, 0, 0}},
      {20, 4, {255, 255, 240, 0}},   {0, 4, {0, 0, 0, 0}},
      {32, 4, {255, 255, 255, 255}}, {33, 4, {255, 255, 255, 255}},
      {-1, 4, {0, 0, 0, 0}},         {65, 16, {255, 255, 255, 255, 255, 255, 255, 255, 128, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefixMask(c.prefix, c.bytes), c.want) << c.prefix;
  }
}

using AddressKey = std::tuple<std::int32_t, std::vector<std::uint8_t>, std::vector<std::uint8_t>>;

// Any family other than AF_INET is read as IPv6, so the caller has to filter out other families
// first. The pointer must not be null.
std::vector<std::uint8_t> Bytes(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
    return {b, b + 4};
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&in6->sin6_addr);
  return {b, b + 16};
}

// The kernel listing agrees with the C library's view of the same
// machine: the same interfaces by index and name, and the same addresses
// with their masks. What the machine has does not matter.
TEST(KernelNetInterfaces, AgreeWithTheCLibrary) {
  auto listing = GetNetInterfaces();
  auto [interfaces, err] = listing->Interfaces();
  ASSERT_FALSE(err) << err.Text();
  ASSERT_FALSE(interfaces.empty()) << "every network namespace has a loopback";

  std::map<std::int32_t, std::string> want;
  // If the call fails, the map stays empty and the comparison below fails, because the listing is
  // known to hold at least one interface.
  if (struct if_nameindex* names = ::if_nameindex()) {
    // The array has no length; an entry with index 0 marks its end. The names are copied into
    // strings before the array is freed.
    for (const struct if_nameindex* n = names; n->if_index != 0; ++n) {
      want[static_cast<std::int32_t>(n->if_index)] = n->if_name;
    }
    ::if_freenameindex(names);
  }
  std::map<std::int32_t, std::string> got;
  for (const NetInterface& iface : interfaces) {
    got[iface.Index] = iface.Name;
  }
  EXPECT_EQ(got, want);

  std::set<AddressKey> wantAddresses;
  ifaddrs* all = nullptr;
  ASSERT_EQ(::getifaddrs(&all), 0);
  for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
    // getifaddrs also returns entries without an address and, on Linux, link-layer entries. Bytes
    // would misread the latter as IPv6.
    if (a->ifa_addr == nullptr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6)) {
      continue;
    }
    // An address label such as eth0:1 names no interface; such addresses
    // are compared through their interface below only when the names match.
    const unsigned index = ::if_nametoindex(a->ifa_name);
    if (index == 0) {
      continue;
    }
    wantAddresses.insert({static_cast<std::int32_t>(index), Bytes(a->ifa_addr), Bytes(a->ifa_netmask)});
  }
  ::freeifaddrs(all);

  std::set<AddressKey> gotAddresses;
  for (const NetInterface& iface : interfaces) {
    auto [addresses, addressErr] = listing->Addresses(iface);
    ASSERT_FALSE(addressErr) << iface.Name << ": " << addressErr.Text();
    for (const NetAddress& a : addresses) {
      // The mask has a byte for each byte of the address: 4 for IPv4, 16 for IPv6.
      EXPECT_EQ(a.IP.size(), a.Mask.size()) << iface.Name;
      gotAddresses.insert({iface.Index, a.IP, a.Mask});
    }
  }
  // The check goes one way: each address known to the C library must be in the listing, but the
  // listing may hold more, such as labelled addresses skipped above. std::includes needs both
  // ranges sorted, which the sets guarantee.
  EXPECT_TRUE(std::includes(gotAddresses.begin(), gotAddresses.end(), wantAddresses.begin(), wantAddresses.end()));

  // The index is made up and stands for an interface removed between the two calls.
  auto [gone, goneErr] = listing->Addresses({987654, "gone", {}});
  EXPECT_FALSE(goneErr) << "an interface that went away has no addresses: " << goneErr.Text();
  EXPECT_TRUE(gone.empty());

  const auto loopback =
      std::find_if(interfaces.begin(), interfaces.end(), [](const NetInterface& i) { return i.Name == "lo"; });
  // This must be fatal, since the next line dereferences the iterator.
  ASSERT_NE(loopback, interfaces.end());
  EXPECT_TRUE(loopback->HardwareAddr.empty()) << "an all-zero address is none";
}

std::string Dotted(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    if (!out.empty()) {
      out += '.';
    }
    out += std::to_string(b);
  }
  return out;
}

// The gateways of the IPv4 default routes in the main table by interface
// name, as the kernel prints them in /proc/net/route (the address in
// memory order as hexadecimal).
std::map<std::string, std::set<std::string>> ProcDefaultGateways() {
  std::map<std::string, std::set<std::string>> gateways;
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask;
    constexpr unsigned kGatewayFlag = 0x2;
    if (destination != "00000000" || mask != "00000000" || (std::stoul(flags, nullptr, 16) & kGatewayFlag) == 0) {
      continue;
    }
    const auto value = static_cast<std::uint32_t>(std::stoul(gateway, nullptr, 16));
    std::vector<std::uint8_t> bytes(4);
    // The kernel prints the address as a native integer, so copying the integer's memory restores
    // the byte order. On a little-endian machine "0100A8C0" becomes the bytes C0 A8 00 01, which
    // is 192.168.0.1.
    std::memcpy(bytes.data(), &value, bytes.size());
    // Several default routes through one gateway, for example with different metrics, collapse
    // into one entry.
    gateways[name].insert(Dotted(bytes));
  }
  return gateways;
}

// The default gateways agree with the kernel's route table as /proc shows
// it, whatever routes the machine has.
TEST(KernelNetInterfaces, DefaultGatewaysAgreeWithTheRouteTable) {
  auto listing = GetNetInterfaces();
  auto [interfaces, err] = listing->Interfaces();
  ASSERT_FALSE(err) << err.Text();
  const auto want = ProcDefaultGateways();
  for (const NetInterface& iface : interfaces) {
    auto [gateways, gatewayErr] = listing->DefaultGateways(iface);
    ASSERT_FALSE(gatewayErr) << iface.Name << ": " << gatewayErr.Text();
    std::set<std::string> got;
    for (const std::vector<std::uint8_t>& gateway : gateways) {
      got.insert(Dotted(gateway));
    }
    // A repeated gateway would vanish in the set and make it smaller than the list.
    EXPECT_EQ(got.size(), gateways.size()) << iface.Name << ": each gateway once";
    const auto found = want.find(iface.Name);
    // An interface without an entry in the route table must report no gateways at all.
    EXPECT_EQ(got, found == want.end() ? std::set<std::string>{} : found->second) << iface.Name;
  }
  auto [gone, goneErr] = listing->DefaultGateways({987654, "gone", {}});
  EXPECT_FALSE(goneErr) << goneErr.Text();
  EXPECT_TRUE(gone.empty());
}

}  // namespace
}  // namespace plugin::env
