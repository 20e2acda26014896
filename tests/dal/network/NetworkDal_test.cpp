/*
 * Checks the network collector from raw text up to whole records. The parsing helpers for
 * addresses, speed files, lister XML and the lease formats of three DHCP clients are fed literal
 * text or fixture files, while the collector tests run against a machine built from a fake
 * environment and a fake kernel interface listing. Expected records start from Template, which
 * holds the placeholder values of a record nothing has filled, and then add what each source
 * should supply. The test machine shares its environment and listing with the context under test,
 * so a test can plant failures, canned command output or routes after construction but before it
 * calls Info. Lease files get explicit modification times, because those decide which file is read
 * and, for dhcpcd and networkd, when the lease was obtained.
 */
#include "dal/network/NetworkDal.h"

#include <filesystem>
#include <ostream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dal/AssetDalImpl.h"
#include "support/FakeMachine.h"
#include "support/InventoryDeps.h"
#include "support/Process.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::network {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stay outside the
// anonymous namespace below; inside it they would not be found and failures would be printed in
// the default form.
void PrintTo(const Network& n, std::ostream* os) {
  *os << "{Description=" << n.Description << " Version=" << n.Version << " LogicalNames=";
  for (const std::string& name : n.LogicalNames) {
    *os << name << ";";
  }
  *os << "}";
}

// An absent value prints as "(none)" and an empty one as nothing. That keeps a missing DNS list
// apart from an empty one in a failure message, two states that compare as different.
void PrintTo(const LeaseValues& v, std::ostream* os) {
  const auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("(none)"); };
  const auto time = [](const std::optional<Time>& t) { return t ? t->FormatRFC3339() : std::string("(none)"); };
  *os << "{Server=" << text(v.Server) << " Routers=" << text(v.Routers) << " DnsServers=";
  if (v.DnsServers) {
    for (const std::string& dns : *v.DnsServers) {
      *os << dns << ";";
    }
  } else {
    *os << "(none)";
  }
  *os << " Obtained=" << time(v.Obtained) << " Expires=" << time(v.Expires) << "}";
}

namespace {

using asset::AssetNetwork;

// "10.0.0.5/8", "fe80::1/64".
env::NetAddress Cidr(const std::string& cidr) {
  // The text must hold a slash. Without one, slash + 1 wraps round to 0 and the prefix would be
  // read from the start of the address itself.
  const auto slash = cidr.find('/');
  const std::string ip = cidr.substr(0, slash);
  const int prefix = std::stoi(cidr.substr(slash + 1));
  env::NetAddress address;
  if (ip.find(':') == std::string::npos) {
    address.IP.resize(4);
    // EXPECT_EQ and not ASSERT_EQ, as the ASSERT macros return without a value and do not compile
    // in a function that returns one. A mistyped address is recorded as a failure and the test
    // goes on.
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), address.IP.data()), 1) << cidr;
  } else {
    address.IP.resize(16);
    EXPECT_EQ(inet_pton(AF_INET6, ip.c_str(), address.IP.data()), 1) << cidr;
  }
  // The address length, 4 or 16 bytes, is passed along so that the mask fits the address family.
  address.Mask = env::PrefixMask(prefix, address.IP.size());
  return address;
}

// A kernel listing made of fixture interfaces with default gateways by
// interface index; the addresses of one interface, the gateways, or the
// list itself, can be made to fail.
class FixtureInterfaces final : public env::NetInterfaces {
 public:
  // The addresses are kept as text in the form Cidr takes and are parsed again on each call of
  // Addresses.
  struct Entry {
    env::NetInterface iface;
    std::vector<std::string> addresses;
  };
  explicit FixtureInterfaces(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  Error listErr;
  // The fixture interfaces are numbered from 1, so -1 matches none of them and no address call
  // fails by default.
  std::int32_t failingIndex = -1;

  [[nodiscard]] Result<std::vector<env::NetInterface>> Interfaces() const override {
    // A set error replaces the whole listing, so the collector gets no interface to work on.
    if (listErr) {
      return {{}, listErr};
    }
    std::vector<env::NetInterface> list;
    for (const Entry& e : entries_) {
      list.push_back(e.iface);
    }
    return {list, nullptr};
  }
  [[nodiscard]] Result<std::vector<env::NetAddress>> Addresses(const env::NetInterface& iface) const override {
    // Counted before the failure check, so the call that fails is part of the total.
    // ListingFailures relies on this to show where the collector stopped.
    ++addressCalls;
    if (iface.Index == failingIndex) {
      return {{}, MakeError("route ip+net: no such network interface")};
    }
    std::vector<env::NetAddress> list;
    for (const Entry& e : entries_) {
      // Interfaces are matched by index, not by name. An index without an entry gives an empty
      // list and no error, the same answer as for an interface without addresses.
      if (e.iface.Index == iface.Index) {
        for (const std::string& cidr : e.addresses) {
          list.push_back(Cidr(cidr));
        }
      }
    }
    return {list, nullptr};
  }
  [[nodiscard]] Result<std::vector<std::vector<std::uint8_t>>> DefaultGateways(
      const env::NetInterface& iface) const override {
    // Counted before the error is returned, like addressCalls, so the number tells how often the
    // collector asked and not how often it got an answer.
    ++gatewayCalls;
    if (gatewayErr) {
      return {{}, gatewayErr};
    }
    std::vector<std::vector<std::uint8_t>> list;
    // An interface without an entry has no default route, which is an empty list and not a
    // failure.
    if (const auto found = gateways.find(iface.Index); found != gateways.end()) {
      for (const std::string& ip : found->second) {
        // The prefix is there only because Cidr needs one; the mask made from it is dropped and
        // the address bytes are kept.
        list.push_back(Cidr(ip + "/32").IP);
      }
    }
    return {list, nullptr};
  }
  // Mutable because the interface methods that count are const.
  mutable int addressCalls = 0;
  mutable int gatewayCalls = 0;
  std::map<std::int32_t, std::vector<std::string>> gateways;
  Error gatewayErr;

 private:
  std::vector<Entry> entries_;
};

// The interfaces of the edge-case machine, in the kernel's order (not by
// name): loopback, eth0 with two IPv4 addresses, a dummy with 127.0.0.2
// only, wlan0 with IPv6 only, eth2 down without addresses, a tunnel.
std::vector<FixtureInterfaces::Entry> EdgeCaseInterfaces() {
  return {
      {{1, "lo", {}}, {"127.0.0.1/8", "::1/128"}},
      {{2, "eth0", {0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF}},
       {"10.0.0.5/8", "192.168.1.7/24", "fe80::5054:ff:feab:cdef/64"}},
      {{3, "dummy0", {0x8A, 0x01, 0x02, 0x03, 0x04, 0x05}}, {"127.0.0.2/8"}},
      {{4, "wlan0", {0x00, 0x88, 0x65, 0x35, 0x2B, 0x50}}, {"2001:db8::7/64", "fe80::288:65ff:fe35:2b50/64"}},
      {{5, "eth2", {0x52, 0x54, 0x00, 0x00, 0x00, 0x02}}, {}},
      {{6, "tun0", {}}, {"10.8.0.6/24"}},
  };
}

// The order counts: the recorded call is compared as the text "lshw -c network -quiet -xml", and
// the canned output is registered under this same list.
const std::vector<std::string> kLshwArgs = {"-c", "network", "-quiet", "-xml"};

// A machine rooted in `root` (absolute) with the edge-case interfaces.
struct NetworkMachine {
  // The context is created by its member initializer before this body runs, so the body can fill
  // it. A root that lacks a file stands for a machine that lacks it, while the interfaces come
  // from the entries and not from the root.
  explicit NetworkMachine(const std::string& root, std::vector<FixtureInterfaces::Entry> entries = EdgeCaseInterfaces())
      : env(std::make_shared<testsupport::FakeEnv>(root)),
        interfaces(std::make_shared<FixtureInterfaces>(std::move(entries))) {
    context->Env = env;
    context->Files = env->Files();
    context->Parser = procParser::ParserFactory().GetParser();
    context->Log = logger::Get();
    context->Interfaces = interfaces;
  }
  // This and the context point at one object, as do the interfaces below, so a command canned or
  // an error planted through these members after construction is seen by the collector.
  std::shared_ptr<testsupport::FakeEnv> env;
  std::shared_ptr<FixtureInterfaces> interfaces;
  std::shared_ptr<core::MachineContext> context = std::make_shared<core::MachineContext>();
};

std::string EdgeCases() {
  return testsupport::Fixture("network/edge-cases");
}

std::string LenovoLshw() {
  return testsupport::ReadFile(testsupport::Fixture("network/lshw/lenovo-thinkpad-t430-french-locale.xml"));
}

Time At(const char* rfc3339) {
  // The parse error is not looked at, so the argument has to be valid RFC 3339; a typo would show
  // up only as a wrong expected time.
  return ParseRFC3339(rfc3339).value;
}

// The state of a record before any source has filled it: name, index and hardware address from the
// kernel, zero addresses as placeholders. Fields not set here, such as the lists, the lease times
// and DhcpEnabled, keep their defaults, so a test that expects a source to add nothing can compare
// with this directly.
AssetNetwork Template(std::string name, std::int32_t index, std::string mac) {
  AssetNetwork r;
  r.DhcpServer = "0.0.0.0";
  r.IPv4 = "0.0.0.0";
  r.IPv6 = "::";
  r.SubnetMask = "0.0.0.0";
  r.DefaultIPGateway = "0.0.0.0";
  r.LogicalName = std::move(name);
  r.InterfaceIndex = index;
  r.MacAddress = std::move(mac);
  return r;
}

// What the edge-case machine gives, lshw answering with the Lenovo's XML.
std::vector<AssetNetwork> EdgeCaseRecords() {
  AssetNetwork eth0 = Template("eth0", 2, "52:54:00:ab:cd:ef");
  eth0.Speed = 1000;
  eth0.Vendor = "Intel Corporation";
  eth0.Product = "82540EM Gigabit Ethernet Controller (QEMU Virtual Machine)";
  eth0.Version = "04";
  eth0.IPEnabled = true;
  eth0.IPv4 = "192.168.1.7";
  eth0.IPv4List = {"10.0.0.5", "192.168.1.7"};
  eth0.SubnetMask = "255.255.255.0";
  eth0.SubnetMasks = {"255.0.0.0", "255.255.255.0"};
  eth0.IPv6 = "fe80::5054:ff:feab:cdef";
  eth0.IPv6List = {"fe80::5054:ff:feab:cdef"};
  // The dhclient file (its last lease), not NetworkManager's.
  eth0.DhcpEnabled = true;
  eth0.DhcpServer = "168.63.129.16";
  eth0.DnsServers = {"168.63.129.16"};
  eth0.DefaultIPGateway = "10.0.0.1";
  eth0.DefaultIPGateways = {"10.0.0.1"};
  // Obtained the lease time (2^32 - 1 seconds) before it expires.
  eth0.DhcpLeaseObtained = At("2020-09-10T14:13:06Z");
  eth0.DhcpLeaseExpires = At("2156-10-17T20:41:21Z");

  AssetNetwork dummy0 = Template("dummy0", 3, "8a:01:02:03:04:05");
  // ParseSpeed keeps -1 as a number and does not treat it as a missing speed, so it reaches the
  // record as it stands.
  dummy0.Speed = -1;
  dummy0.IPEnabled = true;
  dummy0.IPv4 = "127.0.0.2";
  dummy0.IPv4List = {"127.0.0.2"};
  dummy0.SubnetMask = "255.0.0.0";
  dummy0.SubnetMasks = {"255.0.0.0"};

  // No lshw node description holds "Wireless" in a French listing, but
  // the node of wlan0 names it.
  AssetNetwork wlan0 = Template("wlan0", 4, "00:88:65:35:2b:50");
  wlan0.Vendor = "Intel Corporation";
  wlan0.Product = "Wireless 8265 / 8275";
  wlan0.Version = "34";
  // An interface with IPv6 alone is not counted as IP enabled, so IPEnabled stays unset and the
  // IPv4 and mask placeholders remain. IPv6 is again the last address of its list.
  wlan0.IPv6 = "fe80::288:65ff:fe35:2b50";
  wlan0.IPv6List = {"2001:db8::7", "fe80::288:65ff:fe35:2b50"};
  wlan0.DhcpEnabled = true;
  wlan0.DhcpServer = "192.168.1.2";
  wlan0.DnsServers = {"8.8.8.8"};
  wlan0.DefaultIPGateway = "192.168.1.1";
  wlan0.DefaultIPGateways = {"192.168.1.1"};
  // A day's lease, not its renewal time.
  wlan0.DhcpLeaseObtained = At("2016-02-29T16:40:56Z");
  wlan0.DhcpLeaseExpires = At("2016-03-01T16:40:56Z");

  // No address, product, speed or lease is expected for eth2, so the bare template is the whole
  // record. An interface that is down is still listed.
  AssetNetwork eth2 = Template("eth2", 5, "52:54:00:00:00:02");

  // An interface without hardware address bytes gets an empty text, not a row of zeros.
  AssetNetwork tun0 = Template("tun0", 6, "");
  tun0.Vendor = "OpenVPN tunnel";
  tun0.IPEnabled = true;
  tun0.IPv4 = "10.8.0.6";
  tun0.IPv4List = {"10.8.0.6"};
  tun0.SubnetMask = "255.255.255.0";
  tun0.SubnetMasks = {"255.255.255.0"};
  // Other tests pick records by position, with eth0 at 0 and wlan0 at 2, or cut the list after the
  // third, so a new record has to go at the end or those tests must change too.
  return {eth0, dummy0, wlan0, eth2, tun0};
}

TEST(NetworkCollector, EdgeCaseMachineInTheKernelsOrder) {
  NetworkMachine machine(EdgeCases());
  machine.env->SetCommand("lshw", kLshwArgs, LenovoLshw());
  auto [records, err] = NetworkDalImplTO::Info(*machine.context);
  EXPECT_FALSE(err);
  // The vectors are compared element by element, so this also fixes the order of the records and
  // shows that lo was dropped.
  EXPECT_EQ(records, EdgeCaseRecords());
  // Two interfaces have an Ethernet or wireless product; the lister runs
  // once for the collection.
  EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{"lshw -c network -quiet -xml"});
}

TEST(NetworkCollector, AMissingOrFailingListerLeavesOnlyTheVersionEmpty) {
  std::vector<AssetNetwork> want = EdgeCaseRecords();
  // Of the five records only eth0 and wlan0 carry a version, since Version is the one field taken
  // from the lister. Vendor and product must survive its failure.
  want[0].Version.clear();
  want[2].Version.clear();
  struct Case {
    std::string name;
    std::string out;
    Error err;
  };
  const Case cases[] = {
      {"not installed", "", nullptr},  // uncanned: fails to start
      {"failing", "", MakeError("exit status 1")},
      {"not XML", "lshw: permission denied\n", nullptr},
  };
  for (const Case& c : cases) {
    NetworkMachine machine(EdgeCases());
    // The first case leaves the command unregistered, which is how the fake environment plays a
    // program that cannot be started; the other two start and give bad results.
    if (c.name != "not installed") {
      machine.env->SetCommand("lshw", kLshwArgs, c.out, c.err);
    }
    auto [records, err] = NetworkDalImplTO::Info(*machine.context);
    // A lister failure costs one field and must not turn into an error of the whole collection.
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(records, want) << c.name;
  }
}

TEST(NetworkCollector, MissingSpeedUdevAndLeaseFilesLeaveThoseFieldsEmpty) {
  // An empty root makes the file lookups miss, while the interfaces and their addresses still come
  // from the fake kernel listing.
  testsupport::TempDir empty;
  NetworkMachine machine(empty.Path().string());
  // The lister would answer if it were asked. The empty call list at the end therefore proves that
  // the collector decided not to run it, and not that it failed.
  machine.env->SetCommand("lshw", kLshwArgs, LenovoLshw());
  auto [records, err] = NetworkDalImplTO::Info(*machine.context);
  EXPECT_FALSE(err);
  std::vector<AssetNetwork> want;
  for (AssetNetwork full : EdgeCaseRecords()) {
    // Rebuilding from the template and copying just the address fields spells out what the kernel
    // alone provides. Anything else in the full record must come from a file or from the lister.
    AssetNetwork bare = Template(full.LogicalName, full.InterfaceIndex, full.MacAddress);
    bare.IPEnabled = full.IPEnabled;
    bare.IPv4 = full.IPv4;
    bare.IPv4List = full.IPv4List;
    bare.IPv6 = full.IPv6;
    bare.IPv6List = full.IPv6List;
    bare.SubnetMask = full.SubnetMask;
    bare.SubnetMasks = full.SubnetMasks;
    want.push_back(bare);
  }
  EXPECT_EQ(records, want);
  EXPECT_TRUE(machine.env->Calls().empty()) << "no product, so no lister run";
}

TEST(NetworkCollector, ListingFailures) {
  {
    NetworkMachine machine(EdgeCases());
    // Set after construction, which works because the context holds the same listing object.
    machine.interfaces->listErr = MakeError("netlink socket: Permission denied");
    auto [records, err] = NetworkDalImplTO::Info(*machine.context);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(err.Text(), "netlink socket: Permission denied");
  }
  {
    // wlan0's addresses fail: eth0 and dummy0 as usual, then wlan0 without
    // addresses or lease values, and nothing after it.
    NetworkMachine machine(EdgeCases());
    machine.env->SetCommand("lshw", kLshwArgs, LenovoLshw());
    machine.interfaces->failingIndex = 4;
    auto [records, err] = NetworkDalImplTO::Info(*machine.context);
    EXPECT_EQ(err.Text(), "route ip+net: no such network interface");
    std::vector<AssetNetwork> want = EdgeCaseRecords();
    // Keeps eth0, dummy0 and wlan0. The collector returns what it has gathered together with the
    // error, and that includes the record it was working on.
    want.resize(3);
    AssetNetwork& wlan0 = want[2];
    // Starting again from the template wipes the address and lease values. Vendor, product and
    // version are put back because they are expected even when the address call fails.
    wlan0 = Template("wlan0", 4, "00:88:65:35:2b:50");
    wlan0.Vendor = "Intel Corporation";
    wlan0.Product = "Wireless 8265 / 8275";
    wlan0.Version = "34";
    EXPECT_EQ(records, want);
    // The calls are for lo, eth0, dummy0 and the failing wlan0. A fifth would mean that the
    // collector went on to eth2 after the error.
    EXPECT_EQ(machine.interfaces->addressCalls, 4);
  }
  {
    NetworkMachine machine(EdgeCases());
    // A context without an interface source must give an error and no records, not a crash.
    machine.context->Interfaces = nullptr;
    auto [records, err] = NetworkDalImplTO::Info(*machine.context);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(err);
  }
}

TEST(NetworkCollector, OnlyTheLastIPv4AddressDecidesTheLoopbackTest) {
  const std::vector<FixtureInterfaces::Entry> entries = {
      {{1, "lo", {}}, {"127.0.0.1/8"}},
      {{2, "lo-last", {}}, {"10.1.1.1/8", "127.0.0.1/8"}},
      {{3, "lo-first", {}}, {"127.0.0.1/8", "10.1.1.1/8"}},
      {{4, "v6-loopback", {}}, {"::1/128"}},
  };
  testsupport::TempDir empty;
  NetworkMachine machine(empty.Path().string(), entries);
  auto [records, err] = NetworkDalImplTO::Info(*machine.context);
  EXPECT_FALSE(err);
  std::vector<std::string> names;
  for (const AssetNetwork& r : records) {
    names.push_back(r.LogicalName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"lo-first", "v6-loopback"}));
}

TEST(NetworkCollector, CategoryCollectorIsNotImplemented) {
  NetworkMachine machine(EdgeCases());
  // NetworkDalImpl, unlike NetworkDalImplTO, answers with an error even on a machine that has
  // everything to collect, so callers cannot swap one for the other.
  auto [records, err] = NetworkDalImpl::Info(*machine.context);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(err.Text(), "ErrNotImplemented");
}

TEST(NetworkText, AddressesMasksAndHardwareAddresses) {
  struct Case {
    std::string cidr;
    std::string ip;
    std::string mask;
  };
  // Masks are written for IPv4 only, for example /20 as 8 + 8 + 4 bits, which is 255.255.240.0.
  // IPv6 cases leave the mask empty and check that the text is lower case and that one zero run at
  // most is shortened to "::".
  const Case cases[] = {
      {"192.168.1.7/24", "192.168.1.7", "255.255.255.0"},
      {"10.0.0.5/8", "10.0.0.5", "255.0.0.0"},
      {"172.16.5.4/20", "172.16.5.4", "255.255.240.0"},
      {"0.0.0.0/0", "0.0.0.0", "0.0.0.0"},
      {"10.8.0.6/32", "10.8.0.6", "255.255.255.255"},
      {"::1/128", "::1", ""},
      {"::/0", "::", ""},
      {"fe80::5054:ff:feab:cdef/64", "fe80::5054:ff:feab:cdef", ""},
      {"2001:db8:0:0:1:0:0:1/64", "2001:db8::1:0:0:1", ""},     // the first of two equal runs
      {"2001:0:0:1:0:0:0:1/64", "2001:0:0:1::1", ""},           // the longest run
      {"2001:db8:0:1:1:1:1:1/64", "2001:db8:0:1:1:1:1:1", ""},  // one zero group stays
      {"1::/16", "1::", ""},
      {"2001:DB8:ABCD::/48", "2001:db8:abcd::", ""},
      {"::ffff:192.0.2.1/96", "::ffff:192.0.2.1", ""},
  };
  for (const Case& c : cases) {
    const env::NetAddress address = Cidr(c.cidr);
    EXPECT_EQ(AddressText(address.IP), c.ip) << c.cidr;
    AssetNetwork record = Template("x", 1, "");
    setAddresses(record, std::vector<env::NetAddress>{address});
    const bool v4 = c.ip.find(':') == std::string::npos;
    EXPECT_EQ(record.IPEnabled, v4) << c.cidr;
    EXPECT_EQ(record.SubnetMask, v4 ? c.mask : "0.0.0.0") << c.cidr;
    EXPECT_EQ(record.SubnetMasks, v4 ? std::vector<std::string>{c.mask} : std::vector<std::string>{}) << c.cidr;
  }

  EXPECT_EQ(MacText(std::vector<std::uint8_t>{0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF}), "52:54:00:ab:cd:ef");
  EXPECT_EQ(MacText(std::vector<std::uint8_t>{}), "");
  // InfiniBand addresses are 20 bytes long.
  EXPECT_EQ(MacText(std::vector<std::uint8_t>(20, 0x0A)),
            "0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a:0a");
}

TEST(NetworkSpeed, SpeedFileContents) {
  struct Case {
    std::string content;
    std::optional<std::int64_t> want;
  };
  // Newlines around the number are tolerated, but a blank or a carriage return is not:
  // "\n10000\n\n" gives 10000 while " 100\n" and "100\r\n" give nothing. No value is different
  // from a speed of 0 or -1.
  const Case cases[] = {
      {"1000\n", 1000},          {"-1\n", -1},
      {"\n10000\n\n", 10000},    {"", std::nullopt},
      {"fast\n", std::nullopt},  {" 100\n", std::nullopt},
      {"100\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSpeed(c.content), c.want) << c.content;
  }
}

TEST(NetworkLister, NetworkNodesOfRealListings) {
  struct Case {
    std::string file;
    std::vector<Network> want;
  };
  // The expected values are description, version and logical names in that order. A version the
  // node lacks is an empty text, and leaving out the names means that the node has none.
  const Case cases[] = {
      {"lshw/apple-macbookair5-2.xml",
       {{"Network controller", "01"},
        {"Ethernet interface", "", {"vnet0"}},
        {"Ethernet interface", "", {"tap0"}},
        {"Wireless interface", "", {"wlan0"}}}},
      {"network/lshw/lenovo-thinkpad-t430-french-locale.xml",
       {{"Ethernet interface", "04", {"eth0"}},
        {"Interface rseau sans fil", "34", {"wlan0"}},
        {"Ethernet interface", "", {"wwan0"}}}},
      // The root is the system node itself; no node mentions network.
      {"lshw/tyan-s2915-server-lshw-b0210.xml", {}},
  };
  for (const Case& c : cases) {
    auto [networks, err] = getNetworkVersion(testsupport::ReadFile(testsupport::Fixture(c.file)));
    EXPECT_FALSE(err) << c.file;
    EXPECT_EQ(networks, c.want) << c.file;
  }
}

TEST(NetworkLister, SelectionAndErrors) {
  // A node that is the document's root is not inside an element; the
  // first description and version child count, nested ones do not.
  auto [networks, err] = getNetworkVersion(
      R"(<node id="network:root"><description>Root</description>)"
      R"(<node id="net"><description>Not network</description></node>)"
      R"(<node id="pci"><node id="network:1"><description>Ethernet <b>x</b></description><version>2</version>)"
      R"(<description>second</description><node id="x"><version>9</version></node></node></node>)"
      R"(<node id="network"/></node>)");
  EXPECT_FALSE(err);
  // The first result joins the text of the nested element, "Ethernet " and "x", and takes version
  // 2 and not the 9 of the inner node. The node "net" is passed over although its description says
  // network, because the id decides. The empty node still counts and gives blank fields.
  EXPECT_EQ(networks, (std::vector<Network>{{"Ethernet x", "2"}, {"", ""}}));

  // The unclosed node has already been opened when the text ends, yet a broken document gives an
  // error and no partial list.
  auto [broken, brokenErr] = getNetworkVersion("<list><node id=\"network\">");
  EXPECT_TRUE(broken.empty());
  EXPECT_TRUE(brokenErr);

  // Nesting deeper than a recursive reader's stack holds.
  auto [deep, deepErr] = getNetworkVersion("<list><node id=\"network\"><description>" +
                                           testsupport::DeeplyNested(300000, "D") + "</description></node></list>");
  EXPECT_FALSE(deepErr);
  // The text is collected through all 300000 levels, so the description is the innermost "D" and
  // the depth costs neither the value nor the stack.
  EXPECT_EQ(deep, (std::vector<Network>{{"D", ""}}));

  // No command is registered yet, so here GetNetwork itself reports the failed start. The
  // collector swallows the same error and leaves the version empty.
  testsupport::FakeMachine machine("network/edge-cases");
  auto [none, runErr] = GetNetwork(*machine.context);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(runErr) << "lshw is not installed";
  // The same machine can be given the command later, since the fake environment looks it up when
  // it is run.
  machine.env->SetCommand("lshw", kLshwArgs, LenovoLshw());
  auto [listed, listedErr] = GetNetwork(*machine.context);
  EXPECT_FALSE(listedErr);
  EXPECT_EQ(listed.size(), 3U);
}

TEST(DhcpLease, LastBlockOfRealLeaseFiles) {
  const Properties azure =
      ParseLease(testsupport::ReadFile(testsupport::Fixture("network/dhclient/azure-rhel8-eth0-two-leases.leases")));
  // The opening line is read like any other, so "lease" with the value "{" is part of every
  // block's result. The word "option" is dropped from the names, while quotes and the weekday
  // digit before a date are kept in the values.
  const Properties wantAzure = {
      {"lease", "{"},
      {"interface", "\"eth0\""},
      {"fixed-address", "10.0.0.5"},
      {"server-name", "\"AMS072031502021\""},
      {"subnet-mask", "255.255.255.0"},
      {"dhcp-lease-time", "4294967295"},
      {"routers", "10.0.0.1"},
      {"dhcp-message-type", "5"},
      {"dhcp-server-identifier", "168.63.129.16"},
      {"domain-name-servers", "168.63.129.16"},
      {"dhcp-renewal-time", "4294967295"},
      {"rfc3442-classless-static-routes", "0,10,0,0,1,32,168,63,129,16,10,0,0,1,32,169,254,169,254,10,0,0,1"},
      {"unknown-245", "a8:3f:81:10"},
      {"dhcp-rebinding-time", "4294967295"},
      {"domain-name", "\"peq1diqrkypunc0cz32ezmxjye.ax.internal.cloudapp.net\""},
      {"renew", "0 2156/10/17 20:41:21"},
      {"rebind", "0 2156/10/17 20:41:21"},
      {"expire", "0 2156/10/17 20:41:21"},
  };
  EXPECT_EQ(azure, wantAzure);

  const Properties openstack =
      ParseLease(testsupport::ReadFile(testsupport::Fixture("network/dhclient/openstack-vm-eth0.leases")));
  EXPECT_EQ(openstack.size(), 18U);
  EXPECT_EQ(openstack.at("host-name"), "\"host-192-168-1-194\"");
  // The leading 2 is the weekday that dhclient writes. It is still there at this stage and
  // ParseLeaseTime is the one that skips it.
  EXPECT_EQ(openstack.at("expire"), "2 2016/03/01 16:40:56");
}

TEST(DhcpLease, LineRules) {
  struct Case {
    std::string name;
    std::string content;
    Properties want;
  };
  // Reading starts at the last lease line and stops at its closing brace. In the first case the
  // renew line of an older block must therefore not leak into the result, which would mix the
  // values of two leases.
  const Case cases[] = {
      {"only the last of three blocks",
       "lease {\n  option routers 10.0.0.1;\n  renew 1 2020/01/01 00:00:00;\n}\n"
       "lease {\n  option routers 10.0.0.2;\n}\n"
       "lease {\n  option routers 10.0.0.3;\n}\n",
       {{"lease", "{"}, {"routers", "10.0.0.3"}}},
      {"the closing brace ends the reading",
       "lease {\n  option routers 10.0.0.1;\n}\n  option domain-name \"after\";\n",
       {{"lease", "{"}, {"routers", "10.0.0.1"}}},
      {"an option name without a value is ignored",
       "lease {\n  option routers;\n  bare;\n  option domain-name-servers 1.1.1.1, 8.8.8.8;\n}\n",
       {{"lease", "{"}, {"domain-name-servers", "1.1.1.1, 8.8.8.8"}}},
      {"semicolons and blanks at both ends go",
       "lease {\n\t;;renew 3 2024/05/01 10:20:30;; \r\n  option routers 10.0.0.1 ;\n}",
       {{"lease", "{"}, {"renew", "3 2024/05/01 10:20:30"}, {"routers", "10.0.0.1"}}},
      {"a later line of a name wins",
       "lease {\n  expire never;\n  expire 1 2030/01/01 00:00:00;\n}\n",
       {{"lease", "{"}, {"expire", "1 2030/01/01 00:00:00"}}},
      {"no lease block: the whole text",
       "option routers 10.1.1.1;\nrenew never;\n",
       {{"routers", "10.1.1.1"}, {"renew", "never"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLease(c.content), c.want) << c.name;
  }
}

TEST(DhcpLease, TimesAreUTC) {
  struct Case {
    std::string value;
    std::optional<Time> want;
  };
  // The weekday and its blank are skipped, and the rest must have exact widths and digits, so
  // "2024/5/01", "1:20:30" and "+024" are refused. Dates must exist in the calendar: 2000 was a
  // leap year and 1900 was not, so the 29th of February passes for the first alone.
  const Case cases[] = {
      {"3 2024/05/01 10:20:30", At("2024-05-01T10:20:30Z")},
      {"0 2156/10/17 20:41:21", At("2156-10-17T20:41:21Z")},
      {"4 2024/02/29 23:59:59", At("2024-02-29T23:59:59Z")},
      {"6 2000/02/29 00:00:00", At("2000-02-29T00:00:00Z")},
      {"3 1900/02/29 00:00:00", std::nullopt},
      {"3 2024/04/31 10:20:30", std::nullopt},
      {"3 2024/05/00 10:20:30", std::nullopt},
      {"3 2024/05/01 10:60:30", std::nullopt},
      {"3 2024/05/01 10:20:60", std::nullopt},
      {"3 +024/05/01 10:20:30", std::nullopt},
      {"3 2024/05/01 10:20:3x", std::nullopt},
      {"never", std::nullopt},
      {"2024/05/01 10:20:30", std::nullopt},  // no weekday: "24/05/01 ..." is left
      {"3 2023/02/29 10:20:30", std::nullopt},
      {"3 2024/13/01 10:20:30", std::nullopt},
      {"3 2024/05/01 24:00:00", std::nullopt},
      {"3 2024/05/01 1:20:30", std::nullopt},
      {"3 2024/05/01 10:20:30 UTC", std::nullopt},
      {"3 2024/5/01 10:20:30", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = ParseLeaseTime(c.value);
    EXPECT_EQ(got, c.want) << c.value;
    if (got) {
      // The offset is checked separately, so the result has to be in UTC whatever the comparison
      // of two times takes into account.
      EXPECT_EQ(got->OffsetSeconds(), 0) << c.value;
    }
  }
}

TEST(DhcpLease, ValuesReachingTheRecord) {
  struct Case {
    std::string name;
    Properties lease;
    AssetNetwork want;
  };
  const AssetNetwork base = Template("eth0", 2, "");
  AssetNetwork server = base;
  server.DhcpServer = "192.168.1.1";
  server.DhcpEnabled = true;
  // A lease that names no DNS servers falls back to the DHCP server's address. The dns record
  // below shows that the lease's own list replaces this fallback and is not added to it.
  server.DnsServers = {"192.168.1.1"};
  AssetNetwork routers = base;
  // The single field keeps the whole text of the lease, commas included, and only the list holds
  // the pieces.
  routers.DefaultIPGateway = "10.0.0.1,10.0.0.2";
  routers.DefaultIPGateways = {"10.0.0.1", "10.0.0.2"};
  AssetNetwork blanks = base;
  blanks.DhcpServer = "10.0.0.1, 10.0.0.2,";
  blanks.DhcpEnabled = true;
  // The text is split at the commas and nothing is trimmed, so the second piece keeps its leading
  // blank and the trailing comma gives an empty last piece.
  blanks.DnsServers = {"10.0.0.1", " 10.0.0.2", ""};
  AssetNetwork times = base;
  // Without a usable expiry there is nothing to subtract a lease time from, so the renewal time
  // stands in for the time obtained and the expiry stays unset.
  times.DhcpLeaseObtained = At("2024-05-01T10:20:30Z");
  AssetNetwork dns = server;
  dns.DnsServers = {"8.8.8.8", "8.8.4.4"};
  AssetNetwork dnsOnly = base;
  // DNS servers alone do not enable DHCP; that takes a server identifier.
  dnsOnly.DnsServers = {"8.8.8.8"};
  AssetNetwork leaseTime = base;
  // 7200 seconds before the expiry at 12:00:00 is 10:00:00. This wins over the renewal time of
  // 10:20:30 that the same lease contains.
  leaseTime.DhcpLeaseObtained = At("2024-05-01T10:00:00Z");
  leaseTime.DhcpLeaseExpires = At("2024-05-01T12:00:00Z");
  AssetNetwork noRenew = base;
  // 600 seconds before 12:00:00 is 11:50:00, so the time obtained does not need a renew line.
  noRenew.DhcpLeaseObtained = At("2024-05-01T11:50:00Z");
  noRenew.DhcpLeaseExpires = At("2024-05-01T12:00:00Z");
  const Case cases[] = {
      {"server identifier", {{"dhcp-server-identifier", "192.168.1.1"}}, server},
      {"two routers", {{"routers", "10.0.0.1,10.0.0.2"}}, routers},
      {"pieces kept as they are", {{"dhcp-server-identifier", "10.0.0.1, 10.0.0.2,"}}, blanks},
      {"renew read, expire never", {{"renew", "3 2024/05/01 10:20:30"}, {"expire", "never"}}, times},
      {"no lease", {}, base},
      {"other values only", {{"subnet-mask", "255.255.255.0"}}, base},
      {"DNS servers of the lease",
       {{"dhcp-server-identifier", "192.168.1.1"}, {"domain-name-servers", "8.8.8.8,8.8.4.4"}},
       dns},
      {"DNS servers without a server", {{"domain-name-servers", "8.8.8.8"}}, dnsOnly},
      {"obtained the lease time before expiry",
       {{"renew", "3 2024/05/01 10:20:30"}, {"expire", "3 2024/05/01 12:00:00"}, {"dhcp-lease-time", "7200"}},
       leaseTime},
      {"lease time of a lease that never expires: renewal",
       {{"renew", "3 2024/05/01 10:20:30"}, {"expire", "never"}, {"dhcp-lease-time", "4294967295"}},
       times},
      {"lease time not a number: renewal",
       {{"renew", "3 2024/05/01 10:20:30"}, {"expire", "never"}, {"dhcp-lease-time", "a day"}},
       times},
      {"expiry and lease time without renewal",
       {{"expire", "3 2024/05/01 12:00:00"}, {"dhcp-lease-time", "600"}},
       noRenew},
  };
  for (const Case& c : cases) {
    // Each case works on a fresh copy, so values set by one lease cannot hide a missing value in
    // the next.
    AssetNetwork record = base;
    applyLease(record, c.lease);
    EXPECT_EQ(record, c.want) << c.name;
  }
}

// Writes a lease file under `root` with the given modification time.
void WriteLease(const std::filesystem::path& root, const std::string& path, const std::string& server,
                std::filesystem::file_time_type time) {
  // The leading slash has to go, because joining an absolute path to root would throw root away
  // and name a file on the real machine.
  const std::filesystem::path file = root / path.substr(1);
  std::filesystem::create_directories(file.parent_path());
  testsupport::WriteFile(file.string(), "lease {\n  option dhcp-server-identifier " + server + ";\n}\n");
  // Has to follow the write, which would set the modification time to the present again.
  std::filesystem::last_write_time(file, time);
}

TEST(DhcpLease, WhichFileIsRead) {
  using namespace std::chrono_literals;
  // Taken once and shared, so that the case with equal times really has equal times.
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::string nm = "/var/lib/NetworkManager/";
  struct File {
    std::string path;
    std::string server;
    std::filesystem::file_time_type time;
  };
  struct Case {
    std::string name;
    std::vector<File> files;
    std::string wantPath;
  };
  // The dhclient file wins even when it is older; among the NetworkManager files the newest wins,
  // and a tie goes to the name that sorts first. The interface name must match in full, so eth01
  // and xeth0 do not pass for eth0, but the part between the dashes may be empty as in
  // "dhclient--eth0.lease".
  const std::vector<Case> cases = {
      {"dhclient's file first",
       {{"/var/lib/dhcp/dhclient.eth0.leases", "1.1.1.1", now - 1h}, {nm + "dhclient-a-eth0.lease", "2.2.2.2", now}},
       "/var/lib/dhcp/dhclient.eth0.leases"},
      {"the newer NetworkManager file",
       {{nm + "dhclient-a-eth0.lease", "1.1.1.1", now - 1h}, {nm + "dhclient-b-eth0.lease", "2.2.2.2", now}},
       nm + "dhclient-b-eth0.lease"},
      {"the newer one also when it sorts first",
       {{nm + "dhclient-a-eth0.lease", "1.1.1.1", now}, {nm + "dhclient-b-eth0.lease", "2.2.2.2", now - 1h}},
       nm + "dhclient-a-eth0.lease"},
      {"the same time: the first in order",
       {{nm + "dhclient-b-eth0.lease", "2.2.2.2", now}, {nm + "dhclient-a-eth0.lease", "1.1.1.1", now}},
       nm + "dhclient-a-eth0.lease"},
      {"only the interface's own files",
       {{nm + "dhclient-a-eth01.lease", "1.1.1.1", now},
        {nm + "dhclient-a-xeth0.lease.old", "1.1.1.1", now},
        {nm + "dhclient--eth0.lease", "3.3.3.3", now - 1h},
        {"/var/lib/dhcp/dhclient.eth01.leases", "1.1.1.1", now}},
       nm + "dhclient--eth0.lease"},
      {"none", {{"/var/lib/dhcp/dhclient.eth1.leases", "1.1.1.1", now}}, ""},
  };
  for (const Case& c : cases) {
    testsupport::TempDir root;
    // The template's placeholder, expected when no file belongs to the interface.
    std::string wantServer = "0.0.0.0";
    for (const File& f : c.files) {
      WriteLease(root.Path(), f.path, f.server, f.time);
      // Each file names its server, so the server in the record reveals which file was really
      // read, apart from the path that is reported.
      if (f.path == c.wantPath) {
        wantServer = f.server;
      }
    }
    NetworkMachine machine(root.Path().string());
    AssetNetwork record = Template("eth0", 2, "");
    // The path comes back as the machine sees it, without the temporary root in front.
    EXPECT_EQ(getDHCPLeaseFilePath(*machine.context, record), c.wantPath) << c.name;
    getDHCPDetails(*machine.context, record);
    EXPECT_EQ(record.DhcpServer, wantServer) << c.name;
    EXPECT_EQ(record.DhcpEnabled, !c.wantPath.empty()) << c.name;
  }
}

// The count may be negative: -43200 turns an expiry into the moment twelve hours before it.
Time Plus(const Time& time, std::int64_t seconds) {
  return {time.UnixSeconds() + seconds, 0, 0};
}

// Bytes given as numbers, NUL bytes included.
std::string Bytes(std::initializer_list<int> bytes) {
  // Built byte by byte because a string made from a C literal ends at the first NUL, and zero
  // bytes are common in addresses and pads. Numbers above 127 keep their bit pattern through the
  // cast.
  std::string out;
  for (const int b : bytes) {
    out += static_cast<char>(b);
  }
  return out;
}

// A server's acknowledgement with `options` after the magic cookie.
std::string DhcpMessage(const std::string& options) {
  // The fixed part of a DHCP message is 236 bytes. With the four cookie bytes behind it the
  // options start at offset 240. The first byte, 2, marks a reply.
  std::string message(236, '\0');
  message[0] = 2;
  return message + Bytes({99, 130, 83, 99}) + options;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  // This is a view and not a copy, so the string must outlive its use. The callers pass named
  // strings for that reason.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sets a file's modification time to `rfc3339`.
void SetWritten(const std::string& path, const char* rfc3339) {
  const timespec when{static_cast<time_t>(At(rfc3339).UnixSeconds()), 0};
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const timespec times[2] = {when, when};
  // A failed assertion leaves this function only. The calling test is marked as failed but runs
  // on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Stands for the moment a client wrote its lease. The dhcpcd and networkd formats hold a duration
// and no date, so their times are counted from the file's modification time.
constexpr const char* kWritten = "2024-05-01T10:00:00Z";

TEST(DhcpLease, TheLastLeaseLineOutsideQuotes) {
  struct Case {
    std::string name;
    std::string content;
    std::size_t want;
  };
  // The result is the offset of the line's start, leading blanks included: "x;\n" is 3 bytes long,
  // so the indented block is found at 3. In the escaped case the first block "lease {\n}\n" takes
  // 10 bytes and the second begins at 10. Quotes stay open across lines, so a match inside a
  // string does not count, and npos means that there is no block.
  const Case cases[] = {
      {"one block", "lease {\n}\n", 0},
      {"a string option holding lease {", "lease {\n  option domain-name \"lease {\";\n}\n", 0},
      {"escaped quotes inside the string", "lease {\n}\nlease {\n  option domain-name \"\\\"lease {\\\"\";\n}\n", 10},
      {"leading blanks", "x;\n  lease {\n}\n", 3},
      {"inside a string over two lines", "option x \"a\nlease {\n\";\n", std::string_view::npos},
      {"no block", "option routers 10.0.0.1;\n", std::string_view::npos},
      {"not the word lease", "leases {\n}\n", std::string_view::npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastLeaseBlock(c.content), c.want) << c.name;
  }
}

TEST(DhcpLease, AServerNamingItsDomainLeaseBraceHidesNothing) {
  // Real leases dhclient took from dnsmasq, whose domain name was set to
  // "lease {", once plain and once in quotes.
  AssetNetwork want = Template("eth0", 2, "");
  want.DhcpEnabled = true;
  want.DhcpServer = "10.77.0.1";
  want.DnsServers = {"10.77.0.53", "10.77.0.54"};
  want.DefaultIPGateway = "10.77.0.1";
  want.DefaultIPGateways = {"10.77.0.1"};
  struct Case {
    std::string file;
    std::string domain;
    Time expires;
  };
  const Case cases[] = {
      {"network/dhclient/dnsmasq-domain-name-lease-brace.leases", "\"lease {\"", At("2026-12-16T19:03:32Z")},
      {"network/dhclient/dnsmasq-domain-name-quoted-lease-brace.leases", "\"\\\"lease {\\\"\"",
       At("2026-12-16T19:03:18Z")},
  };
  for (const Case& c : cases) {
    const Properties lease = ParseLease(testsupport::ReadFile(testsupport::Fixture(c.file)));
    // The value keeps its outer quotes and its backslashes just as the file has them; only the
    // search for the block takes quoting into account.
    EXPECT_EQ(lease.at("domain-name"), c.domain) << c.file;
    AssetNetwork record = Template("eth0", 2, "");
    applyLease(record, lease);
    // The two fixtures differ in their times alone, so one expected record is reused and just
    // these fields change. The leases run for 43200 seconds, which puts the time obtained twelve
    // hours before the expiry.
    want.DhcpLeaseExpires = c.expires;
    want.DhcpLeaseObtained = Plus(c.expires, -43200);
    EXPECT_EQ(record, want) << c.file;
  }
}

TEST(DhcpcdLease, RealLeaseFromDnsmasq) {
  const std::string lease = testsupport::ReadFile(testsupport::Fixture("network/dhcpcd/dnsmasq-eth0.lease"));
  auto [options, optionsErr] = ReadDhcpOptions(AsBytes(lease));
  ASSERT_FALSE(optionsErr) << optionsErr.Text();
  // Option values are raw bytes keyed by option number. Option 53 is the message type, where 5
  // means an acknowledgement, and option 15 is the domain name.
  EXPECT_EQ(options.at(53), Bytes({5}));
  EXPECT_EQ(options.at(15), "fixture.test");

  auto [values, err] = DhcpcdLeaseValues(AsBytes(lease), At(kWritten));
  ASSERT_FALSE(err) << err.Text();
  const LeaseValues want = {
      .Server = "10.77.0.1",
      .Routers = "10.77.0.1,10.77.0.2",
      .DnsServers = std::vector<std::string>{"10.77.0.53", "10.77.0.54"},
      .Obtained = At(kWritten),
      .Expires = At("2024-05-01T22:00:00Z"),  // 43200 s later
  };
  EXPECT_EQ(values, want);
}

TEST(DhcpcdLease, OptionRules) {
  struct Case {
    std::string name;
    std::string message;
    LeaseValues want;
  };
  const Time written = At(kWritten);
  // Obtained is set in every case, even without a single option, since it comes from the file's
  // time. The two pieces of option 6 are joined into eight bytes before they are split into
  // addresses. A lease time of four 255 bytes means forever and leaves the expiry unset. After the
  // end mark, "3, 99" would be an option running past the end if it were still read.
  const Case cases[] = {
      {"pads and the end mark only", DhcpMessage(Bytes({0, 0, 255})), {.Obtained = written}},
      {"an option in two pieces is one",
       DhcpMessage(Bytes({6, 4, 10, 0, 0, 53, 6, 4, 10, 0, 0, 54, 255})),
       {.DnsServers = std::vector<std::string>{"10.0.0.53", "10.0.0.54"}, .Obtained = written}},
      {"a lease that never expires", DhcpMessage(Bytes({51, 4, 255, 255, 255, 255, 255})), {.Obtained = written}},
      {"bytes after the end mark are no options",
       DhcpMessage(Bytes({54, 4, 10, 0, 0, 1, 255, 3, 99})),
       {.Server = "10.0.0.1", .Obtained = written}},
  };
  for (const Case& c : cases) {
    auto [values, err] = DhcpcdLeaseValues(AsBytes(c.message), written);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(values, c.want) << c.name;
  }

  // The file field carries options when option 52 says so.
  std::string overloaded = DhcpMessage(Bytes({52, 1, 1, 255}));
  // The file field starts at 108: 28 bytes of header numbers and addresses, 16 for the hardware
  // address and 64 for the server name. Seven bytes replace seven, so the cookie and the options
  // behind the field stay in place.
  overloaded.replace(108, 7, Bytes({54, 4, 10, 0, 0, 1, 255}));
  auto [values, err] = DhcpcdLeaseValues(AsBytes(overloaded), written);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(values, (LeaseValues{.Server = "10.0.0.1", .Obtained = written}));
}

TEST(DhcpcdLease, MalformedOrTruncatedLeasesAreErrors) {
  struct Case {
    std::string name;
    std::string message;
  };
  // A lease is taken whole or not at all. The third case differs from the real cookie in its last
  // byte, 98 instead of 99. A missing end mark is an error even after a complete option, as it is
  // the sign of a file cut short. Addresses must come in groups of four bytes, so six bytes of
  // routers fail although the first address is complete.
  const Case cases[] = {
      {"empty", ""},
      {"shorter than the header", std::string(239, '\0')},
      {"no magic cookie", std::string(236, '\0') + Bytes({99, 130, 83, 98, 255})},
      {"no end mark", DhcpMessage(Bytes({53, 1, 5}))},
      {"no length", DhcpMessage(Bytes({54}))},
      {"an option past the end", DhcpMessage(Bytes({54, 4, 10, 0}))},
      {"a server identifier of three bytes", DhcpMessage(Bytes({54, 3, 10, 0, 1, 255}))},
      {"routers of six bytes", DhcpMessage(Bytes({3, 6, 10, 0, 0, 1, 10, 0, 255}))},
      {"no DNS server", DhcpMessage(Bytes({6, 0, 255}))},
      {"a lease time of two bytes", DhcpMessage(Bytes({51, 2, 1, 0, 255}))},
      {"an overload naming no field", DhcpMessage(Bytes({52, 1, 4, 255}))},
      {"the real lease cut short",
       testsupport::ReadFile(testsupport::Fixture("network/dhcpcd/dnsmasq-eth0-truncated.lease"))},
  };
  for (const Case& c : cases) {
    auto [values, err] = DhcpcdLeaseValues(AsBytes(c.message), At(kWritten));
    EXPECT_TRUE(err) << c.name;
    // Nothing read before the error may remain, not even the time obtained, or a damaged lease
    // would half fill a record.
    EXPECT_EQ(values, LeaseValues{}) << c.name;
  }
}

TEST(NetworkdLease, BothFormsSystemdWrites) {
  const Time written = At(kWritten);
  struct Case {
    std::string file;
    LeaseValues want;
  };
  // One form writes the lifetime as plain seconds and the other as a time span with units. Both
  // must end up as an expiry counted from the file's time, one hour later in the first fixture and
  // one day in the second.
  const Case cases[] = {
      {"network/networkd/ubuntu-22.04-seconds",
       {.Server = "192.168.122.1",
        .Routers = "192.168.122.1",
        .DnsServers = std::vector<std::string>{"192.168.122.1"},
        .Obtained = written,
        .Expires = Plus(written, 3600)}},
      {"network/networkd/ubuntu-24.04-timespan",
       {.Server = "10.0.2.2",
        .Routers = "10.0.2.2,10.0.2.1",
        .DnsServers = std::vector<std::string>{"10.0.2.3", "10.0.2.4"},
        .Obtained = written,
        .Expires = Plus(written, 86400)}},
  };
  for (const Case& c : cases) {
    auto [values, err] = NetworkdLeaseValues(testsupport::ReadFile(testsupport::Fixture(c.file)), written);
    EXPECT_FALSE(err) << c.file << ": " << err.Text();
    EXPECT_EQ(values, c.want) << c.file;
  }
}

TEST(NetworkdLease, LineRules) {
  const Time written = At(kWritten);
  struct Case {
    std::string name;
    std::string lease;
    std::optional<LeaseValues> want;  // none: malformed
  };
  const std::vector<Case> cases = {
      {"an address only", "ADDRESS=10.0.2.15\n", LeaseValues{.Obtained = written}},
      {"never expires", "ADDRESS=10.0.2.15\nLIFETIME=infinity\n", LeaseValues{.Obtained = written}},
      {"empty DNS line", "ADDRESS=10.0.2.15\nDNS=\n", LeaseValues{.Obtained = written}},
      {"a later line wins", "ADDRESS=10.0.2.15\nSERVER_ADDRESS=10.0.2.2\nSERVER_ADDRESS=10.0.2.3\n",
       LeaseValues{.Server = "10.0.2.3", .Obtained = written}},
      {"empty", "", std::nullopt},
      {"a comment only", "# This is private data. Do not parse.\n", std::nullopt},
      {"cut within the address", "# This is private data. Do not parse.\nADDRESS=10.0.2", std::nullopt},
      {"cut within the routers", "ADDRESS=10.0.2.15\nROUTER=10.0.2.2 10.0.", std::nullopt},
      {"a line without a key", "ADDRESS=10.0.2.15\nNETMASK\n", std::nullopt},
      {"a lifetime that is no span", "ADDRESS=10.0.2.15\nLIFETIME=soon\n", std::nullopt},
      {"an IPv6 server", "ADDRESS=10.0.2.15\nSERVER_ADDRESS=fe80::1\n", std::nullopt},
  };
  for (const Case& c : cases) {
    auto [values, err] = NetworkdLeaseValues(c.lease, written);
    // Whether an error is expected follows from the missing want, so a malformed lease must fail
    // and must also give blank values.
    EXPECT_EQ(!err, c.want.has_value()) << c.name << ": " << err.Text();
    EXPECT_EQ(values, c.want.value_or(LeaseValues{})) << c.name;
  }
}

TEST(NetworkdLease, TimeSpans) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // Units add up: 12h 30min is 43200 + 1800 = 45000. A year counts 31557600 seconds and a month
  // 2629800, together 34187400. The largest value is 2^32 - 1, and anything above gives none. So
  // does "infinity", although LineRules accepts it as a lifetime, so it has to be told apart from
  // a malformed span outside this function.
  const Case cases[] = {
      {"3600", 3600},
      {"0", 0},
      {"1d", 86400},
      {"12h 30min", 45000},
      {"1w 2d 3s", 777603},
      {"1y 1month", 34187400},
      {"4294967295s", 4294967295},
      {"4294967296s", std::nullopt},
      {"99999999999999999999min", std::nullopt},
      {"infinity", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"5 s", std::nullopt},
      {"1x", std::nullopt},
      {"h", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNetworkdSeconds(c.text), c.want) << c.text;
  }
}

// The interfaces of a machine whose addresses come from systemd-networkd
// (ens3), dhcpcd (eth0, and wlan0, whose lease is cut short), dhclient
// facing a server that names its domain "lease {" (wwan0), and a static
// configuration with a default route (enp2s0).
std::vector<FixtureInterfaces::Entry> ModernInterfaces() {
  // The index matters as much as the name: networkd names its lease files by interface index, so
  // "leases/2" belongs to ens3, while the other clients use the name.
  return {
      {{1, "lo", {}}, {"127.0.0.1/8"}},
      {{2, "ens3", {0x52, 0x54, 0x00, 0x6B, 0x3C, 0x01}}, {"10.0.2.15/24"}},
      {{3, "eth0", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}}, {"10.77.0.58/24"}},
      {{4, "wwan0", {0x02, 0x1E, 0x10, 0x1F, 0x00, 0x00}}, {"10.77.0.60/24"}},
      {{5, "wlan0", {0x00, 0x88, 0x65, 0x35, 0x2B, 0x50}}, {"192.168.1.7/24"}},
      {{6, "enp2s0", {0x52, 0x54, 0x00, 0x00, 0x00, 0x06}}, {"192.168.50.10/24"}},
  };
}

// The modern-clients fixture copied into a temporary root, its lease files
// written at kWritten; the kernel holds a default route on eth0 (its
// lease names routers of its own) and on enp2s0.
struct TempRoot {
  testsupport::TempDir dir;
};

// The directory sits in a base class of its own because bases are built in the order listed here
// and before the members. As a member of this struct it would not exist yet when its path is
// handed to NetworkMachine. It is also destroyed last, after everything that reads from it.
struct ModernMachine : TempRoot, NetworkMachine {
  std::shared_ptr<testsupport::LogCapture> log = std::make_shared<testsupport::LogCapture>();

  ModernMachine() : NetworkMachine(Copy(dir), ModernInterfaces()) {
    for (const char* lease : {"run/systemd/netif/leases/2", "var/lib/dhcpcd/eth0.lease",
                              "var/lib/dhcpcd5/dhcpcd-wlan0.lease", "var/lib/dhcp/dhclient.wwan0.leases"}) {
      // Copying a file does not promise to keep its modification time, and the expected times of
      // the networkd and dhcpcd leases are counted from it.
      SetWritten(dir.File(lease), kWritten);
    }
    // Replaces the logger that the base constructor put in, so that tests can read what the
    // collector logged.
    context->Log = testsupport::CapturingLog("network", log);
    // Keyed by interface index: 3 is eth0, whose lease must win over this route, and 6 is enp2s0,
    // which has no lease at all.
    interfaces->gateways = {{3, {"10.77.0.99"}}, {6, {"192.168.50.1"}}};
    env->SetCommand("lshw", kLshwArgs, LenovoLshw());
    // A full inventory reads the one full listing instead.
    env->SetCommand("lshw", {"-xml", "-quiet"}, LenovoLshw());
  }
  // Static because it runs while the bases are still being built. The target directory exists
  // already, so the contents of the fixture land directly in it and the paths below the root match
  // those of a real machine.
  static std::string Copy(const testsupport::TempDir& to) {
    std::filesystem::copy(testsupport::Fixture("network/modern-clients"), to.Path(),
                          std::filesystem::copy_options::recursive);
    return to.Path().string();
  }
};

std::vector<AssetNetwork> ModernRecords() {
  const auto ethernet = [](std::string name, std::int32_t index, std::string mac, std::string ip) {
    AssetNetwork r = Template(std::move(name), index, std::move(mac));
    r.Speed = 1000;
    r.Vendor = "Intel Corporation";
    r.Product = "82540EM Gigabit Ethernet Controller";
    r.IPEnabled = true;
    r.IPv4 = ip;
    r.IPv4List = {ip};
    r.SubnetMask = "255.255.255.0";
    r.SubnetMasks = {"255.255.255.0"};
    return r;
  };
  // What a lease sets: the routers as one text and each.
  const auto leased = [](AssetNetwork& r, std::string server, std::vector<std::string> dns,
                         std::vector<std::string> routers, Time obtained, Time expires) {
    r.DhcpEnabled = true;
    r.DhcpServer = std::move(server);
    r.DnsServers = std::move(dns);
    r.DefaultIPGateway.clear();
    for (const std::string& router : routers) {
      r.DefaultIPGateway += (r.DefaultIPGateway.empty() ? "" : ",") + router;
    }
    // Moved only after the loop above has read the routers.
    r.DefaultIPGateways = std::move(routers);
    r.DhcpLeaseObtained = obtained;
    r.DhcpLeaseExpires = expires;
  };
  const Time written = At(kWritten);
  // No lister node names ens3: the first Ethernet node's version.
  AssetNetwork ens3 = ethernet("ens3", 2, "52:54:00:6b:3c:01", "10.0.2.15");
  ens3.Version = "04";
  leased(ens3, "10.0.2.2", {"10.0.2.3", "10.0.2.4"}, {"10.0.2.2", "10.0.2.1"}, written, Plus(written, 86400));

  // The lease's routers, not the kernel's route.
  AssetNetwork eth0 = ethernet("eth0", 3, "52:54:00:12:34:56", "10.77.0.58");
  eth0.Version = "04";
  leased(eth0, "10.77.0.1", {"10.77.0.53", "10.77.0.54"}, {"10.77.0.1", "10.77.0.2"}, written, Plus(written, 43200));

  // Its own lister node has no version.
  AssetNetwork wwan0 = ethernet("wwan0", 4, "02:1e:10:1f:00:00", "10.77.0.60");
  // These times come from the dates inside the dhclient file and not from its modification time,
  // unlike those of the two interfaces before it.
  leased(wwan0, "10.77.0.1", {"10.77.0.53", "10.77.0.54"}, {"10.77.0.1"}, At("2026-12-16T07:03:32Z"),
         At("2026-12-16T19:03:32Z"));

  AssetNetwork wlan0 = ethernet("wlan0", 5, "00:88:65:35:2b:50", "192.168.1.7");
  // Its lease file is cut short, so no lease value is expected here: DHCP stays off, the gateway
  // keeps its placeholder and the lease times stay unset.
  wlan0.Speed = -1;
  wlan0.Product = "Wireless 7260";
  wlan0.Version = "34";

  AssetNetwork enp2s0 = ethernet("enp2s0", 6, "52:54:00:00:00:06", "192.168.50.10");
  enp2s0.Vendor = "Realtek Semiconductor Co., Ltd.";
  enp2s0.Product = "RTL8111/8168/8411 PCI Express Gigabit Ethernet Controller";
  // No lister node names enp2s0, so it gets the version of the first Ethernet node, just as ens3
  // does.
  enp2s0.Version = "04";
  // Without a lease the kernel's default route is the one source left for the gateway.
  enp2s0.DefaultIPGateway = "192.168.50.1";
  enp2s0.DefaultIPGateways = {"192.168.50.1"};
  return {ens3, eth0, wwan0, wlan0, enp2s0};
}

TEST(NetworkCollector, ModernClientsMachine) {
  ModernMachine machine;
  auto [records, err] = NetworkDalImplTO::Info(*machine.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(records, ModernRecords());
  const std::string log = machine.log->Text();
  // A lease that cannot be read is skipped and the reason logged with the file's path. The
  // collection itself reports no error.
  EXPECT_NE(log.find("DHCP lease /var/lib/dhcpcd5/dhcpcd-wlan0.lease ignored : DHCP option 6 runs past the end"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("DEBUG"), std::string::npos) << log;
}

TEST(NetworkCollector, DefaultGatewayFromTheKernelOnlyWithoutLeaseRouters) {
  ModernMachine machine;
  // Gives wlan0 two default routes. Its lease is unusable, so both must reach the record, joined
  // in the single field and apart in the list.
  machine.interfaces->gateways[5] = {"192.168.1.1", "192.168.1.254"};
  auto [records, err] = NetworkDalImplTO::Info(*machine.context);
  EXPECT_FALSE(err);
  std::vector<AssetNetwork> want = ModernRecords();
  want[3].DefaultIPGateway = "192.168.1.1,192.168.1.254";
  want[3].DefaultIPGateways = {"192.168.1.1", "192.168.1.254"};
  EXPECT_EQ(records, want);
  // Three of the five interfaces have routers from a lease and must not cause a query; the route
  // planted on eth0 would otherwise have shown up.
  EXPECT_EQ(machine.interfaces->gatewayCalls, 2) << "only wlan0 and enp2s0 have no lease routers";

  ModernMachine failing;
  failing.interfaces->gatewayErr = MakeError("netlink dump: Operation not permitted");
  auto [kept, keptErr] = NetworkDalImplTO::Info(*failing.context);
  EXPECT_FALSE(keptErr);
  want = ModernRecords();
  // A failed route query leaves the placeholder and is logged, and the other fields of the record
  // stay. wlan0 is asked too, but it expects no gateway in either case.
  want[4].DefaultIPGateway = "0.0.0.0";
  want[4].DefaultIPGateways.clear();
  EXPECT_EQ(kept, want);
  EXPECT_NE(failing.log->Text().find("Default routes of enp2s0 unavailable : netlink dump: Operation not permitted"),
            std::string::npos)
      << failing.log->Text();
}

TEST(DhcpLease, WhichClientsLeaseIsRead) {
  const std::string networkd = "/run/systemd/netif/leases/2";
  const std::string dhcpcd = "/var/lib/dhcpcd/eth0.lease";
  const std::string dhcpcdOld = "/var/lib/dhcpcd/dhcpcd-eth0.lease";
  const std::string raspbian = "/var/lib/dhcpcd5/dhcpcd-eth0.lease";
  // The argument becomes the last byte of the server address, so each file in a case can be
  // recognised by the server it leads to.
  const auto dhcpcdLease = [](int server) { return DhcpMessage(Bytes({54, 4, 10, 0, 0, server, 255})); };
  const auto networkdLease = [](int server) {
    return "ADDRESS=10.0.0.5\nSERVER_ADDRESS=10.0.0." + std::to_string(server) + "\n";
  };
  struct File {
    std::string path;
    std::string content;
    const char* written;
  };
  struct Case {
    std::string name;
    std::vector<File> files;
    std::string wantServer;
  };
  // The clients rank as dhclient, networkd, dhcpcd, whatever the age of their files. A malformed
  // lease passes the turn to the next client. Among the dhcpcd paths the newest file wins, 2024
  // before 2022 and 2020 here, and with equal times the plain "eth0.lease" does. Files of index 3
  // or of eth01 are ignored, as the record is eth0 with index 2.
  const std::vector<Case> cases = {
      {"dhclient's before the others",
       {{"/var/lib/dhcp/dhclient.eth0.leases", "lease {\n  option dhcp-server-identifier 10.0.0.1;\n}\n", kWritten},
        {networkd, networkdLease(2), kWritten},
        {dhcpcd, dhcpcdLease(3), kWritten}},
       "10.0.0.1"},
      {"networkd's before dhcpcd's",
       {{networkd, networkdLease(2), kWritten}, {dhcpcd, dhcpcdLease(3), kWritten}},
       "10.0.0.2"},
      {"a malformed networkd lease gives way",
       {{networkd, "ADDRESS=10.0.0.", kWritten}, {dhcpcd, dhcpcdLease(3), kWritten}},
       "10.0.0.3"},
      {"the newest dhcpcd file",
       {{dhcpcd, dhcpcdLease(3), "2020-01-01T00:00:00Z"},
        {dhcpcdOld, dhcpcdLease(4), "2024-01-01T00:00:00Z"},
        {raspbian, dhcpcdLease(5), "2022-01-01T00:00:00Z"}},
       "10.0.0.4"},
      {"the same time: the current name",
       {{raspbian, dhcpcdLease(5), kWritten}, {dhcpcd, dhcpcdLease(3), kWritten}},
       "10.0.0.3"},
      {"another interface's leases",
       {{"/run/systemd/netif/leases/3", networkdLease(2), kWritten},
        {"/var/lib/dhcpcd/eth01.lease", dhcpcdLease(3), kWritten}},
       "0.0.0.0"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir root;
    for (const File& f : c.files) {
      const std::filesystem::path file = root.Path() / f.path.substr(1);
      std::filesystem::create_directories(file.parent_path());
      testsupport::WriteFile(file.string(), f.content);
      // Set after the write for the same reason as in WriteLease; the cases about the newest file
      // depend on it.
      SetWritten(file.string(), f.written);
    }
    NetworkMachine machine(root.Path().string());
    AssetNetwork record = Template("eth0", 2, "");
    getDHCPDetails(*machine.context, record);
    EXPECT_EQ(record.DhcpServer, c.wantServer) << c.name;
    // DhcpEnabled has to follow the server: it is set when a lease was found and stays off when
    // the placeholder is still there.
    EXPECT_EQ(record.DhcpEnabled, c.wantServer != "0.0.0.0") << c.name;
  }
}

TEST(FullInventory, ModernClientsMachineMeetsThePublishedSchema) {
  ModernMachine machine;
  // A fixed answer keeps the result from depending on the machine the tests run on.
  machine.context->DetectHypervisor = &testsupport::NoHypervisor;
  testsupport::InventoryDeps deps(machine.context);
  auto [collection, err] = assetDalImpl(deps, machine.context->Log).GetAssetData(model::AssetContext{{"txn-network"}});
  // Stops here if there is no collection, since the next lines dereference it.
  ASSERT_TRUE(collection);
  // The records must equal those of the collector run on its own, although the full inventory
  // takes the lister data from the other canned command.
  EXPECT_EQ(collection->Networks, ModernRecords());
  auto [json, encodeErr] = resourceModel::Encode(*collection, {});
  ASSERT_FALSE(encodeErr) << encodeErr.Text();
  // The violations come back as text, so an empty result means that the encoded inventory fits the
  // schema, and a failure prints what is wrong with it.
  EXPECT_EQ(testsupport::SchemaViolations(json, "asset-collection.schema.json"), "");
}

}  // namespace
}  // namespace plugin::dal::network
