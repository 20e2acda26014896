/*
 * Checks the functions behind the asset report one at a time: decoding a body, comparing a stored
 * checksum, deciding by elapsed minutes, and reducing a collection to the form that is hashed.
 * Helpers build adapters, packages and a full sample, and MemoryLog gives a test its own logger
 * whose records come back as LogLine values. The reducing step clears and sorts in copies, but it
 * also sorts the address lists of the collection it is given and reads the packages from there, so
 * that collection must outlive the result.
 */
#include "msgl/Reporting.h"

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "common/clar/TransactionId.h"
#include "common/runtime/logger/Logger.h"
#include "msgl/Encoding.h"

namespace plugin::msgl {
namespace {

using asset::AssetCollection;
using asset::AssetNetwork;
using asset::InstalledSoftware;
using protocol::Base64Decode;

// One text log record split into the parts the tests look at.
struct LogLine {
  // Time, host and source position are left out, because they differ between runs or edits and
  // would spoil a comparison.
  std::string txn;
  std::string level;
  std::string message;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// GoogleTest prints a LogLine through this operator when a comparison fails; it is found because
// it shares the namespace of LogLine.
std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{txn=" << line.txn << " level=" << line.level << " message=" << line.message << "}";
}

// A DEBUG text logger writing into memory.
struct MemoryLog {
  std::shared_ptr<logger::Log> log;
  std::shared_ptr<StringWriter> out = std::make_shared<StringWriter>();

  MemoryLog() {
    // Numbers the loggers, so that no two MemoryLog objects in the process use the same name.
    static int counter = 0;
    logger::Config config;
    config.Name = "reporting-test-" + std::to_string(++counter);
    config.ServiceName = "SVC";
    config.logLevel = logger::Levels::Debug();
    config.destination = logger::Destinations::Memory();
    log = logger::Create(config).value;
    log->SetWriter(out);
  }

  // "<date> <time> <host> SVC <txn> <file:line>: <LEVEL> <message>"
  [[nodiscard]] std::vector<LogLine> Lines() const {
    std::vector<LogLine> lines;
    std::istringstream in(out->Data());
    for (std::string text; std::getline(in, text);) {
      // " SVC " is five characters long, so the transaction id starts at service + 5. In "h SVC t1
      // a.cpp:12: INFO hi" the id is "t1". The search for ": " then passes the first colon of
      // a.cpp:12:, which no blank follows, and ends just before INFO.
      const std::size_t service = text.find(" SVC ");
      const std::size_t txnEnd = text.find(' ', service + 5);
      const std::size_t levelStart = text.find(": ", txnEnd) + 2;
      const std::size_t levelEnd = text.find(' ', levelStart);
      // Skips padding between level and message. A record needs a message without line breaks: a
      // break would look like a second record, and with no message substr would throw.
      const std::size_t messageStart = text.find_first_not_of(' ', levelEnd);
      lines.push_back({text.substr(service + 5, txnEnd - service - 5), text.substr(levelStart, levelEnd - levelStart),
                       text.substr(messageStart)});
    }
    return lines;
  }
};

TEST(Base64Decode, AcceptsThePaddedStandardFormAndSkipsLineEnds) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // Line ends are skipped wherever they stand, even between two padding signs: "Zm\n9vYg=\n="
  // reads as "Zm9vYg==" and gives "foob". "+/+/" holds the values 62, 63, 62, 63, whose 24 bits
  // are the bytes fb ff bf.
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", "Zg==", "f"},
      {"two bytes", "Zm8=", "fo"},
      {"whole groups", "Zm9vYmFy", "foobar"},
      {"both alphabet extras", "+/+/", "\xfb\xff\xbf"},
      {"CR LF between groups", "Zm9v\r\nYmFy\r\n", "foobar"},
      {"LF inside a group and the padding", "Zm\n9vYg=\n=", "foob"},
      {"only line ends", "\r\n\n", ""},
  };
  for (const auto& c : cases) {
    auto [got, err] = Base64Decode(c.in);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Base64Decode, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes += static_cast<char>(i);
  }
  // Lengths 256, 255 and 254 leave 1, 0 and 2 bytes after the last group of three, so the
  // encodings end in two, no and one padding signs.
  for (std::size_t length : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
    const std::string part = bytes.substr(0, length);
    auto [got, err] = Base64Decode(protocol::Base64Encode(part));
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(got, part) << length;
  }
}

TEST(Base64Decode, RefusesAnythingElseAndSaysWhere) {
  struct Case {
    std::string name;
    std::string in;
    std::string wantErr;
  };
  // The number is the offset of the first byte that does not fit, or the input length when the
  // text ends too early. "Zg" gives 2, "Z===" gives 1 because padding cannot follow a single
  // character, and "Zg==Zg==" gives 4, the first byte after complete padding.
  const Case cases[] = {
      {"padding left out", "Zg", "illegal base64 data at input byte 2"},
      {"padding short", "Zg=", "illegal base64 data at input byte 3"},
      {"three padding signs", "Z===", "illegal base64 data at input byte 1"},
      {"padding only", "====", "illegal base64 data at input byte 0"},
      {"data after the padding", "Zg==Zg==", "illegal base64 data at input byte 4"},
      {"blank inside", "Zm9v YmFy", "illegal base64 data at input byte 4"},
      {"url-safe alphabet", "Zm9-", "illegal base64 data at input byte 3"},
      {"partial group", "Zm9vY", "illegal base64 data at input byte 5"},
      {"text after the padding", "Zm8=x", "illegal base64 data at input byte 4"},
      {"plain text", "not base64!", "illegal base64 data at input byte 3"},
  };
  for (const auto& c : cases) {
    auto [got, err] = Base64Decode(c.in);
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
    // No partial result comes back, even where a whole group precedes the bad byte, as in "Zm9v
    // YmFy".
    EXPECT_EQ(got, "") << c.name;
  }
}

TEST(StatusHoldsChecksum, OnlyAnEqualTextCounts) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string name;
    model::GenericMap status;
    bool want;
  };
  // The comparison is exact in text and in type: upper-case digits do not match, and a number or
  // an array in place of the map gives false, not an exception.
  const Case cases[] = {
      {"equal text", {{"fullAssetMD5", md5}}, true},
      {"missing", model::GenericMap::object(), false},
      {"other key holds it", {{"softwareMD5", md5}}, false},
      {"upper-case digits", {{"fullAssetMD5", "0123456789ABCDEF0123456789ABCDEF"}}, false},
      {"not a text", {{"fullAssetMD5", 1.0}}, false},
      {"not a map", model::GenericMap::array(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusHoldsChecksum(c.status, kFullAssetMD5Key, md5), c.want) << c.name;
  }
}

const plugin::Time kNow(1'700'000'000, 0, 3600);

// Nanoseconds count forwards from the chosen second and so bring the time closer to kNow:
// SecondsBefore(1, 500'000'000) lies half a second before it. Negative seconds give a time ahead.
plugin::Time SecondsBefore(std::int64_t seconds, std::int32_t nanos = 0) {
  return {kNow.UnixSeconds() - seconds, nanos, 3600};
}

TEST(ElapsedMinutes, WholeMinutesPlusTheRestToTheNanosecond) {
  struct Case {
    std::string name;
    plugin::Time since;
    double want;
  };
  // For half a second the seconds differ by 1 and the nanoseconds by -500'000'000, so the two
  // parts have to be combined with their signs. One nanosecond is 1 / 6e10 minutes. A different
  // zone offset does not change the instant, hence 0.
  const Case cases[] = {
      {"ninety seconds", SecondsBefore(90), 1.5},
      {"ninety seconds ahead", SecondsBefore(-90), -1.5},
      {"half a second, across a second boundary", SecondsBefore(1, 500'000'000), 0.5 / 60},
      {"one nanosecond", SecondsBefore(1, 999'999'999), 1 / 6e10},
      {"same instant in another zone", plugin::Time(kNow.UnixSeconds(), 0, -18000), 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ElapsedMinutes(c.since, kNow), c.want) << c.name;
  }
}

TEST(ElapsedMinutes, SpansBeyondTheNanosecondRangeKeepTheirSign) {
  const plugin::Time yearOne;
  const plugin::Time farAhead(253'402'300'799, 0, 0);  // 9999-12-31T23:59:59Z
  // 1.5e8 minutes are about 285 years, just under the 292 years that a signed 64-bit count of
  // nanoseconds can hold. A result limited to that range would still pass, while one that wrapped
  // round to the other sign would not.
  EXPECT_GT(ElapsedMinutes(yearOne, kNow), 1.5e8);
  EXPECT_LT(ElapsedMinutes(farAhead, kNow), -1.5e8);
}

TEST(ShouldInvokeAsset, ComparesTheElapsedMinutesWithTheInterval) {
  struct Case {
    std::string name;
    model::GenericMap status;
    std::int64_t interval;
    bool want;
    std::string wantLog;  // empty: no log line
  };
  // The answer is true once the elapsed minutes reach the interval: 3600 seconds give 60 and pass,
  // 3594 give 59.9 and do not. Without a readable time it is true as well, and nothing is logged.
  // The case half a second short uses the Nano format to keep the fraction in the text: 3599.5 /
  // 60 is 59.99166666666667.
  const Case cases[] = {
      {"never reported", model::GenericMap::object(), 60, true, ""},
      {"time not a text", {{"lastAssetInvocation", 5.0}}, 60, true, ""},
      {"time not RFC 3339", {{"lastAssetInvocation", "yesterday"}}, 60, true, ""},
      {"inside the interval",
       {{"lastAssetInvocation", SecondsBefore(3594).FormatRFC3339()}},
       60,
       false,
       "elapsed in minutes, 59.9 , minIntervalToInvokeFullAsset, 60"},
      {"exactly the interval",
       {{"lastAssetInvocation", SecondsBefore(3600).FormatRFC3339()}},
       60,
       true,
       "elapsed in minutes, 60 , minIntervalToInvokeFullAsset, 60"},
      {"a fraction short",
       {{"lastAssetInvocation", SecondsBefore(3600, 500'000'000).FormatRFC3339Nano()}},
       60,
       false,
       "elapsed in minutes, 59.99166666666667 , minIntervalToInvokeFullAsset, 60"},
      {"interval 0, just now",
       {{"lastAssetInvocation", kNow.FormatRFC3339()}},
       0,
       true,
       "elapsed in minutes, 0 , minIntervalToInvokeFullAsset, 0"},
      {"interval 0, stored time ahead",
       {{"lastAssetInvocation", SecondsBefore(-60).UTC().FormatRFC3339()}},
       0,
       false,
       "elapsed in minutes, -1 , minIntervalToInvokeFullAsset, 0"},
  };
  for (const auto& c : cases) {
    // A new log for each case, so that an empty expectation means this case logged nothing.
    MemoryLog log;
    protocol::Request request;
    // The record must carry the id of the request, whereas the processing functions below log
    // under CurrentTransactionID.
    request.TransactionID = "txn-of-request";
    EXPECT_EQ(shouldInvokeAsset(c.status, request, c.interval, kNow, *log.log), c.want) << c.name;
    const std::vector<LogLine> want =
        c.wantLog.empty() ? std::vector<LogLine>{} : std::vector<LogLine>{{"txn-of-request", "INFO", c.wantLog}};
    EXPECT_EQ(log.Lines(), want) << c.name;
  }
}

AssetNetwork Adapter(std::string product, std::vector<std::string> ipv4, std::vector<std::string> ipv6,
                     std::string mac) {
  AssetNetwork adapter;
  adapter.Product = std::move(product);
  adapter.IPv4List = std::move(ipv4);
  adapter.IPv6List = std::move(ipv6);
  // Reads the list stored in the adapter, because the parameter has already been moved from.
  adapter.IPv4 = adapter.IPv4List.empty() ? "" : adapter.IPv4List.front();
  adapter.IPv6 = adapter.IPv6List.empty() ? "" : adapter.IPv6List.front();
  adapter.MacAddress = std::move(mac);
  adapter.DhcpLeaseObtained = plugin::Time(1'699'990'000, 0, 0);
  adapter.DhcpLeaseExpires = plugin::Time(1'700'090'000, 0, 0);
  return adapter;
}

TEST(ProcessNetworkData, ClearsVolatileValuesSortsCopiesAndTheCollectedAddressLists) {
  std::vector<AssetNetwork> collected = {
      Adapter("eth", {"10.0.0.9", "10.0.0.10", "192.168.1.2"}, {"fe80::2", "2001:db8::1"}, "m1"),
      Adapter("Wifi", {}, {}, "m2"),
      Adapter("eth", {"172.16.0.1"}, {}, "m3"),
  };
  MemoryLog log;
  // Two effects have to be kept apart: the address lists are sorted in collected itself, while
  // lease times and single addresses are cleared in the returned copies alone. The copies are
  // ordered by product, and that sort must be stable to keep m1 before m3.
  const std::vector<AssetNetwork> copies = processNetworkData(collected, *log.log);

  EXPECT_EQ(collected[0].IPv4List, (std::vector<std::string>{"10.0.0.10", "10.0.0.9", "192.168.1.2"}))
      << "byte order, sorted in the collected record";
  EXPECT_EQ(collected[0].IPv6List, (std::vector<std::string>{"2001:db8::1", "fe80::2"}));
  EXPECT_EQ(collected[0].IPv4, "10.0.0.9") << "the collected record keeps its other values";
  EXPECT_FALSE(collected[0].DhcpLeaseObtained.IsZero());
  EXPECT_EQ(collected[0].MacAddress, "m1") << "the collected order stays";

  ASSERT_EQ(copies.size(), 3U);
  EXPECT_EQ(copies[0].MacAddress, "m2") << "upper case sorts first by byte";
  EXPECT_EQ(copies[1].MacAddress, "m1") << "equal products keep the collected order";
  EXPECT_EQ(copies[2].MacAddress, "m3");
  for (const auto& copy : copies) {
    EXPECT_TRUE(copy.DhcpLeaseObtained.IsZero());
    EXPECT_TRUE(copy.DhcpLeaseExpires.IsZero());
    EXPECT_EQ(copy.IPv4, "");
    EXPECT_EQ(copy.IPv6, "");
  }
  // copies[1] comes from collected[0], since Wifi has moved to the front.
  EXPECT_EQ(copies[1].IPv4List, collected[0].IPv4List);

  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2U);
  const std::string compact =
      resourceModel::Encode(resourceModel::ListOf(copies), {.escapeHtml = false, .indent = ""}).value;
  EXPECT_EQ(lines[0], (LogLine{clar::CurrentTransactionID(), "DEBUG", "tempNetworks data :: " + compact}));
  EXPECT_EQ(lines[1], (LogLine{clar::CurrentTransactionID(), "INFO", "networksMD5:: " + GetMD5OnData(copies)}));
}

// The default access time is not zero, so a test can see that processing clears it.
InstalledSoftware Package(std::string name, std::string version, std::int64_t lastAccess = 1'700'000'000) {
  InstalledSoftware software;
  software.Name = std::move(name);
  software.Version = std::move(version);
  software.LastAccessDateTime = plugin::Time(lastAccess, 0, 0);
  return software;
}

TEST(ProcessInstalledSoftwares, DropsIgnoredNamesAndAccessTimesAndSortsByName) {
  const std::vector<InstalledSoftware> collected = {
      Package("zlib", "1"), Package("agent", "2"), Package("Agent", "3"), Package("bash", "4"), Package("zlib", "0"),
  };
  const std::vector<InstalledSoftware> before = collected;
  MemoryLog log;
  // Neither entry may match loosely: "bas" must not drop bash, and "agent" must not drop Agent.
  const std::vector<InstalledSoftware> kept = processInstalledSoftwares(collected, {"agent", "bas"}, *log.log).Copies();

  std::vector<std::string> namesAndVersions;
  for (const auto& software : kept) {
    namesAndVersions.push_back(software.Name + "=" + software.Version);
    EXPECT_TRUE(software.LastAccessDateTime.IsZero()) << software.Name;
  }
  EXPECT_EQ(namesAndVersions, (std::vector<std::string>{"Agent=3", "bash=4", "zlib=1", "zlib=0"}))
      << "exact, case-sensitive names; equal names keep the collected order";
  EXPECT_EQ(MarshalJSON(collected).value, MarshalJSON(before).value) << "the collected list is not changed";

  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2U);
  // The checksum line comes before the data line here, the reverse of processNetworkData.
  EXPECT_EQ(lines[0],
            (LogLine{clar::CurrentTransactionID(), "INFO", "installedSoftwareChecksumMD5:: " + GetMD5OnData(kept)}));
  EXPECT_EQ(lines[1].level, "DEBUG");
  EXPECT_EQ(lines[1].message.rfind("processInstalledSoftwares :: [{\"name\":\"Agent\"", 0), 0U) << lines[1].message;
}

TEST(ProcessInstalledSoftwares, EmptyListHashesAsAnEmptyArray) {
  MemoryLog log;
  // The temporary arguments live until the end of this statement, long enough for the call to
  // empty().
  EXPECT_TRUE(processInstalledSoftwares({}, {"x"}, *log.log).empty());
  EXPECT_EQ(log.Lines().at(0).message,
            "installedSoftwareChecksumMD5:: " + GetMD5OnData(std::vector<InstalledSoftware>{}));
}

// Adapters and packages stand out of sorted order and the volatile fields are filled, so sorting
// and clearing both show. Later cases rely on positions: Networks[0] is eth and
// InstalledSoftwares[1] is agent, the ignored package.
AssetCollection SampleCollection() {
  AssetCollection c;
  c.CreateTimeUTC = plugin::Time(1'700'000'000, 5, 0);
  c.CreatedBy = "collector";
  c.FriendlyName = "host-1";
  c.Networks = {Adapter("eth", {"10.0.0.2", "10.0.0.1"}, {"fe80::1"}, "m1"), Adapter("br", {"10.1.0.1"}, {}, "m2")};
  c.InstalledSoftwares = {Package("bash", "5.2"), Package("agent", "1.0")};
  c.Services.emplace_back().Name = "sshd";
  c.Os.emplace().Product = "Linux";
  c.Os->BootDuration = "12s";
  auto& drive = c.Drives.emplace_back();
  drive.LogicalName = "/dev/sda";
  auto& partition = drive.PartitionData.emplace_back();
  partition.Name = "sda1";
  partition.SizeBytes = 1000;
  partition.DFSize = 900;
  partition.FreeSpaceBytes = 400;
  partition.UsedSpaceBytes = 500;
  auto& volume = c.LogicalVolume.emplace_back();
  volume.Name = "vg0/root";
  volume.Capacity = 2000;
  volume.DFSize = 1900;
  volume.FreeSpaceBytes = 700;
  volume.UsedSpaceBytes = 1200;
  return c;
}

// Takes the collection by value, because processing sorts its address lists in place. The
// parameter also outlives the hash call, which still reads the packages from it.
std::string NormalisedMD5(AssetCollection collection, const std::vector<std::string>& ignore) {
  MemoryLog log;
  return GetMD5OnData(processAssetData(collection, ignore, *log.log));
}

TEST(ProcessAssetData, ChecksumFollowsOnlyTheSlowlyChangingContent) {
  struct Case {
    std::string name;
    std::function<void(AssetCollection&)> change;
    bool wantChanged;
  };
  // Values that drift by themselves, such as free space, lease times and boot duration, must leave
  // the checksum alone; new addresses, packages that are not ignored and sizes must change it.
  // Used space differs by kind: it is dropped for a partition but counts for a logical volume.
  const Case cases[] = {
      {"creation time", [](AssetCollection& c) { c.CreateTimeUTC = plugin::Time(1'800'000'000, 0, 0); }, false},
      {"producer", [](AssetCollection& c) { c.CreatedBy = "someone else"; }, false},
      {"lease times",
       [](AssetCollection& c) {
         c.Networks[0].DhcpLeaseObtained = plugin::Time(1, 0, 0);
         c.Networks[1].DhcpLeaseExpires = plugin::Time(2, 0, 0);
       },
       false},
      {"single address texts",
       [](AssetCollection& c) {
         c.Networks[0].IPv4 = "10.9.9.9";
         c.Networks[0].IPv6 = "";
       },
       false},
      {"address list order",
       [](AssetCollection& c) { std::swap(c.Networks[0].IPv4List[0], c.Networks[0].IPv4List[1]); }, false},
      {"adapter order", [](AssetCollection& c) { std::swap(c.Networks[0], c.Networks[1]); }, false},
      {"new IPv4 list entry", [](AssetCollection& c) { c.Networks[1].IPv4List.push_back("10.1.0.2"); }, true},
      {"new IPv6 list entry", [](AssetCollection& c) { c.Networks[1].IPv6List.push_back("fe80::9"); }, true},
      {"ignored package version", [](AssetCollection& c) { c.InstalledSoftwares[1].Version = "1.1"; }, false},
      {"ignored package gone", [](AssetCollection& c) { c.InstalledSoftwares.pop_back(); }, false},
      {"ignored package twice", [](AssetCollection& c) { c.InstalledSoftwares.push_back(Package("agent", "9")); },
       false},
      {"package access time", [](AssetCollection& c) { c.InstalledSoftwares[0].LastAccessDateTime = {}; }, false},
      {"package order", [](AssetCollection& c) { std::swap(c.InstalledSoftwares[0], c.InstalledSoftwares[1]); }, false},
      {"other package version", [](AssetCollection& c) { c.InstalledSoftwares[0].Version = "5.3"; }, true},
      {"new package", [](AssetCollection& c) { c.InstalledSoftwares.push_back(Package("curl", "8")); }, true},
      {"services", [](AssetCollection& c) { c.Services.clear(); }, false},
      {"boot duration", [](AssetCollection& c) { c.Os->BootDuration = "40s"; }, false},
      {"operating system version", [](AssetCollection& c) { c.Os->Version = "13"; }, true},
      {"partition free space", [](AssetCollection& c) { c.Drives[0].PartitionData[0].FreeSpaceBytes = 1; }, false},
      {"partition used space", [](AssetCollection& c) { c.Drives[0].PartitionData[0].UsedSpaceBytes = 1; }, false},
      {"partition df size", [](AssetCollection& c) { c.Drives[0].PartitionData[0].DFSize = 1; }, false},
      {"partition size", [](AssetCollection& c) { c.Drives[0].PartitionData[0].SizeBytes = 1; }, true},
      {"volume free space", [](AssetCollection& c) { c.LogicalVolume[0].FreeSpaceBytes = 1; }, false},
      {"volume df size", [](AssetCollection& c) { c.LogicalVolume[0].DFSize = 1; }, false},
      {"volume used space", [](AssetCollection& c) { c.LogicalVolume[0].UsedSpaceBytes = 1; }, true},
      {"name", [](AssetCollection& c) { c.FriendlyName = "host-2"; }, true},
  };
  const std::vector<std::string> ignore = {"agent"};
  const std::string base = NormalisedMD5(SampleCollection(), ignore);
  // An MD5 in hex has 32 digits. Without this check, empty results would compare equal and satisfy
  // the cases that expect no change.
  ASSERT_EQ(base.size(), 32U);
  for (const auto& c : cases) {
    AssetCollection changed = SampleCollection();
    c.change(changed);
    EXPECT_EQ(NormalisedMD5(changed, ignore) != base, c.wantChanged) << c.name;
  }
}

TEST(ProcessAssetData, LeavesTheCollectionAsCollectedButForSortedAddressLists) {
  AssetCollection collection = SampleCollection();
  AssetCollection want = SampleCollection();
  // This is the one list in the sample that is out of order, so it is the one difference expected;
  // the adapters keep their places.
  want.Networks[0].IPv4List = {"10.0.0.1", "10.0.0.2"};
  MemoryLog log;
  const ProcessedAsset processed = processAssetData(collection, {"agent"}, *log.log);
  const AssetCollection& copy = processed.collection;

  EXPECT_EQ(MarshalJSON(collection).value, MarshalJSON(want).value);
  EXPECT_TRUE(copy.CreateTimeUTC.IsZero());
  // A fixed text replaces the producer, which is why the "producer" case leaves the checksum
  // unchanged.
  EXPECT_EQ(copy.CreatedBy, "/agent/plugin/asset");
  EXPECT_TRUE(copy.Services.empty());
  EXPECT_EQ(copy.Os->BootDuration, "");
  EXPECT_EQ(copy.Networks[0].Product, "br");
  EXPECT_TRUE(copy.InstalledSoftwares.empty()) << "the packages are read from the collection, not copied";
  EXPECT_EQ(processed.softwares.size(), 1U);
  EXPECT_EQ(copy.LogicalVolume[0].UsedSpaceBytes, 1200);
  EXPECT_EQ(copy.LogicalVolume[0].Capacity, 2000);
}

TEST(ProcessAssetData, AbsentOperatingSystemStaysAbsent) {
  AssetCollection collection;
  MemoryLog log;
  // Clearing the boot duration must not create the optional Os just to empty a field in it.
  EXPECT_FALSE(processAssetData(collection, {}, *log.log).collection.Os.has_value());
}

std::string CompactText(const json::Encodable& value) {
  return Sprintf("%v", CompactJSON{value});
}

TEST(ProcessAssetData, ChecksumFormIsTheCopyHoldingItsProcessedPackages) {
  // The form hashed before the packages were left out of the copy: stored
  // checksums stay valid.
  for (const std::vector<std::string>& ignore : {std::vector<std::string>{}, {"agent"}, {"agent", "bash"}}) {
    // The three ignore lists leave two, one and no packages, so the empty list is covered too.
    // This collection has to live through the comparisons, because processed reads its packages
    // from it.
    AssetCollection collection = SampleCollection();
    MemoryLog log;
    const ProcessedAsset processed = processAssetData(collection, ignore, *log.log);
    AssetCollection whole = processed.collection;
    // Puts the packages back as real copies, so that an ordinary collection can be encoded and
    // compared with the split form in text and in hash.
    whole.InstalledSoftwares = processed.softwares.Copies();
    EXPECT_EQ(CompactText(processed), CompactText(whole)) << ignore.size();
    EXPECT_EQ(GetMD5OnData(processed), GetMD5OnData(whole)) << ignore.size();
    EXPECT_EQ(collection.InstalledSoftwares.size(), 2U) << "the collection keeps its packages";
  }
}

TEST(CompactJSON, FormatsOneLineWithoutEscapingMarkup) {
  AssetCollection collection;
  collection.FriendlyName = "<a&b>";
  // With markup escaping on, the brackets and the ampersand would turn into escape sequences and
  // the search for "<a&b>" would fail.
  const std::string text = Sprintf("x %v", CompactJSON{collection});
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"("friendlyName":"<a&b>")"), std::string::npos) << text;
}

}  // namespace
}  // namespace plugin::msgl
