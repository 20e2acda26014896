/*
 * Pins the JSON form of the asset records and of the AssetCollection that holds them. The first
 * tests encode single records, empty and then partly set, and compare the exact text; the next
 * ones do this for the collection. FillAll then walks the same Fields lists as the encoder and
 * puts a value into each field, and FullCollection uses it to build the input for the last two
 * tests: a round trip that must give equal bytes, and a check by Python's JSON parser.
 */
#include "resourceModel/asset/AssetCollection.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace plugin::resourceModel::asset {
namespace {

constexpr char kZeroTime[] = "0001-01-01T00:00:00Z";

// Encodes on one line with HTML escaping on. A failure is reported here, while the table is being
// built, and the comparison in the loop then fails as well.
std::string Compact(const json::Encodable& value) {
  auto [text, err] = Encode(value, json::WriterOptions{true, ""});
  EXPECT_FALSE(err) << err.Detailed();
  return text;
}

// The offset labels the clock time and does not shift it: May1(500000000, 7200) prints as
// 2024-05-01T10:20:30.5+02:00.
plugin::Time May1(std::int32_t nanosecond = 0, std::int32_t offsetSeconds = 0) {
  return plugin::Time::FromCivil(CivilTime{2024, 5, 1, 10, 20, 30, nanosecond, 0}, offsetSeconds);
}

// The fields each record writes even when nothing is set, in their order.
TEST(AssetRecords, FieldsAlwaysWritten) {
  struct Case {
    std::string name;
    // Holds finished text and not a record, because each row has a record of a different type.
    std::string got;
    std::string want;
  };
  // The keys listed are the fields not omitted when empty, together with times and held records
  // such as "hardware":{}. A field added to a record without the omit mark shows up here, and its
  // place in the string is its place in Fields. chassisTypes is null because that list is absent,
  // not empty.
  const Case cases[] = {
      {"AssetBios", Compact(AssetBios{}), "{}"},
      {"AssetBaseBoard", Compact(AssetBaseBoard{}), R"({"manufacturer":"","installDate":"0001-01-01T00:00:00Z"})"},
      {"TpmDetails", Compact(TpmDetails{}), R"({"isEnabled":false})"},
      {"AssetSystem", Compact(AssetSystem{}),
       R"({"systemName":"","domainRole":0,"chassisTypes":null,"hypervisorName":"","systemType":""})"},
      {"AssetProcessor", Compact(AssetProcessor{}),
       R"({"numberOfProcessors":0,"numberOfCores":0,"clockSpeedMhz":0,"family":0,"level":0,)"
       R"("numberOfLogicalProcessors":0,"version":""})"},
      {"PhysicalMemory", Compact(PhysicalMemory{}), R"({"sizeBytes":0})"},
      {"AssetDrive", Compact(AssetDrive{}), R"({"sizeBytes":0,"numberOfPartitions":0})"},
      {"DrivePartition", Compact(DrivePartition{}),
       R"({"sizeBytes":0,"writable":"","mountPoint":"","dfsize":0,"freeSpaceBytes":0,"usedSpaceBytes":0,)"
       R"("version":"","vendor":""})"},
      {"PhysicalDrive", Compact(PhysicalDrive{}), "{}"},
      {"AssetLogicalVolume", Compact(AssetLogicalVolume{}), "{}"},
      {"AssetRaidController", Compact(AssetRaidController{}), "{}"},
      {"InstalledSoftware", Compact(InstalledSoftware{}),
       R"({"installDate":"0001-01-01T00:00:00Z","lastAccessDateTime":"0001-01-01T00:00:00Z"})"},
      {"SoftwareLicenses", Compact(SoftwareLicenses{}), "{}"},
      {"AssetAntiVirus", Compact(AssetAntiVirus{}), R"({"name":"","version":"","applicationName":""})"},
      {"Service", Compact(Service{}),
       R"({"isNewService":false,"stopEnableAction":false,"delayedAutoStart":false,"win32ExitCode":0,)"
       R"("serviceSpecificExitCode":0,"winServiceType":0})"},
      {"AssetNetwork", Compact(AssetNetwork{}),
       R"({"dhcpEnabled":false,"dhcpLeaseObtained":"0001-01-01T00:00:00Z","dhcpLeaseExpires":"0001-01-01T00:00:00Z",)"
       R"("ipEnabled":false,"interfaceIndex":0,"speed":0,"dhcpLeaseDuration":0})"},
      {"User", Compact(User{}),
       R"({"userDisabled":false,"userLockout":false,"passwordRequired":false,"passwordChangeable":false,)"
       R"("passwordExpires":false,"passwordComplexityEnabled":false,"remoteDesktopAllowed":false,)"
       R"("lockoutThreshold":0,"lockoutDurationMins":0,"lastLogonTimestamp":0,"remoteAccessAllowed":false})"},
      {"Share", Compact(Share{}), "{}"},
      {"AssetOs", Compact(AssetOs{}),
       R"({"product":"","version":"","installDate":"0001-01-01T00:00:00Z","servicePack":"","osInstalledDrive":"",)"
       R"("buildNumber":"","installationType":""})"},
      {"Monitor", Compact(Monitor{}), "{}"},
      {"GraphicCard", Compact(GraphicCard{}), "{}"},
      {"Keyboard", Compact(Keyboard{}), "{}"},
      {"Mouse", Compact(Mouse{}), R"({"deviceInterface":0,"pointingType":0,"buttons":0})"},
      {"USBBus", Compact(USBBus{}), "{}"},
      {"AssetEthernet", Compact(AssetEthernet{}), "{}"},
      {"AssetBluetooth", Compact(AssetBluetooth{}), R"({"hardware":{}})"},
      {"AssetPower", Compact(AssetPower{}), "{}"},
      {"AssetDiagnostic", Compact(AssetDiagnostic{}), "{}"},
      {"AssetLocationServices", Compact(AssetLocationServices{}), "{}"},
      {"EndpointObjectReference", Compact(EndpointObjectReference{}), R"({"reference_name":"","type":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.name;
  }
}

TEST(AssetRecords, SetFieldsAmongTheAlwaysWritten) {
  AssetProcessor cpu;
  cpu.Product = "Cortex-A72";
  AssetProcessor fast;
  // A whole number is written without a decimal point, as 1800, while the 1.5 below keeps its
  // fraction.
  fast.ClockSpeedMhz = 1800;
  AssetProcessor slow;
  slow.ClockSpeedMhz = 1.5;
  DrivePartition partition;
  partition.Name = "sda1";
  Service service;
  // Written under the key "serviceName", not "name".
  service.Name = "ssh";
  InstalledSoftware package;
  package.Name = "bash";
  package.Version = "5.2";
  Mouse mouse;
  mouse.Name = "USB Optical Mouse";
  Monitor monitor;
  // The width stays unset and must be missing from the text, not written as 0.
  monitor.ScreenHeight = 1080;
  AssetEthernet ethernet;
  // The key for this field is "broadCom " with a blank at its end. The blank is part of the
  // expected output, so trimming it changes the format.
  ethernet.BroadCom = "BCM5720";
  ethernet.SubSysVendorID = "0x14e4";
  AssetSystem system;
  // Makes the list present but empty, which turns "chassisTypes":null into [].
  system.ChassisTypes.emplace();
  AssetLocationServices location;
  // Number and flag are both omitted while unset, unlike the flags of Service or User, which are
  // written as false.
  location.RedialCount = 3;
  location.IEEEPowerEnbld = true;
  GraphicCard card;
  // The key is "disRevisionID", without the p of the member name.
  card.DispRevisionID = "0x01";
  card.VideoMode = 4;
  PhysicalMemory memory;
  // These two keys are all lower case, "totalwidth" and "datawidth", next to "sizeBytes" in the
  // same record.
  memory.TotalWidth = 64;
  memory.DataWidth = 72;
  USBBus usb;
  // The key keeps its capital B, while "devices" beside it starts in lower case.
  usb.Board = "xhci";
  // emplace_back returns the new element, so the device is added and its serial number set in one
  // statement.
  usb.Devices.emplace_back().SerialNum = "0001";
  User user;
  // "userid" and "username" come before the flags in the output, following the order in Fields.
  user.UserID = "1000";
  user.Username = "ada";

  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"processor with only a product", Compact(cpu),
       R"({"product":"Cortex-A72","numberOfProcessors":0,"numberOfCores":0,"clockSpeedMhz":0,"family":0,"level":0,)"
       R"("numberOfLogicalProcessors":0,"version":""})"},
      {"whole megahertz", Compact(fast),
       R"({"numberOfProcessors":0,"numberOfCores":0,"clockSpeedMhz":1800,"family":0,"level":0,)"
       R"("numberOfLogicalProcessors":0,"version":""})"},
      {"fractional megahertz", Compact(slow),
       R"({"numberOfProcessors":0,"numberOfCores":0,"clockSpeedMhz":1.5,"family":0,"level":0,)"
       R"("numberOfLogicalProcessors":0,"version":""})"},
      {"partition with only a name", Compact(partition),
       R"({"name":"sda1","sizeBytes":0,"writable":"","mountPoint":"","dfsize":0,"freeSpaceBytes":0,)"
       R"("usedSpaceBytes":0,"version":"","vendor":""})"},
      {"service with only a name", Compact(service),
       R"({"serviceName":"ssh","isNewService":false,"stopEnableAction":false,"delayedAutoStart":false,)"
       R"("win32ExitCode":0,"serviceSpecificExitCode":0,"winServiceType":0})"},
      {"package with a name and version", Compact(package),
       R"({"name":"bash","version":"5.2","installDate":"0001-01-01T00:00:00Z",)"
       R"("lastAccessDateTime":"0001-01-01T00:00:00Z"})"},
      {"mouse with only a name", Compact(mouse),
       R"({"name":"USB Optical Mouse","deviceInterface":0,"pointingType":0,"buttons":0})"},
      {"monitor with a height and no width", Compact(monitor), R"({"screenHeight":1080})"},
      {"ethernet key with a trailing blank", Compact(ethernet), R"({"broadCom ":"BCM5720","subSysVendorid":"0x14e4"})"},
      {"empty chassis list", Compact(system),
       R"({"systemName":"","domainRole":0,"chassisTypes":[],"hypervisorName":"","systemType":""})"},
      {"location service numbers and booleans only when set", Compact(location),
       R"({"redialCount":3,"ieeePowerEnbld":true})"},
      {"graphic card renamed key and mode", Compact(card), R"({"disRevisionID":"0x01","videoMode":4})"},
      {"memory widths in lower-case keys", Compact(memory), R"({"sizeBytes":0,"totalwidth":64,"datawidth":72})"},
      {"usb bus capital key and device serial", Compact(usb), R"({"Board":"xhci","devices":[{"serialnum":"0001"}]})"},
      {"user lower-case keys", Compact(user),
       R"({"userid":"1000","username":"ada","userDisabled":false,"userLockout":false,"passwordRequired":false,)"
       R"("passwordChangeable":false,"passwordExpires":false,"passwordComplexityEnabled":false,)"
       R"("remoteDesktopAllowed":false,"lockoutThreshold":0,"lockoutDurationMins":0,"lastLogonTimestamp":0,)"
       R"("remoteAccessAllowed":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.name;
  }
}

TEST(AssetRecords, IncludedHardwareRaidTotals) {
  AssetRaidController raid;
  raid.Vendor = "LSI";
  EXPECT_EQ(Compact(raid), R"({"vendor":"LSI"})");
  // Making the included part present adds no key of its own, so the text is the same as before;
  // its fields appear one by one as they are set.
  raid.HardwareRaidController.emplace();
  EXPECT_EQ(Compact(raid), R"({"vendor":"LSI"})");
  raid.HardwareRaidController->TotalSpace = 100;
  EXPECT_EQ(Compact(raid), R"({"vendor":"LSI","totalSpace":100})");
  // Set after TotalSpace but written before it: the output follows the order in Fields, not the
  // order of assignment.
  raid.HardwareRaidController->HardwareRaidInfo.emplace_back().Capacity = "1TB";
  // A negative total is not empty, so it is written as it is.
  raid.HardwareRaidController->UsedSpace = -1;
  EXPECT_EQ(Compact(raid),
            R"({"vendor":"LSI","hardwareRaidInfo":[{"capacity":"1TB"}],"totalSpace":100,"usedSpace":-1})");

  // On the way in, one key of the included part is enough to create it. With "vendor" alone it
  // stays absent, so a part that is present with nothing set does not survive writing and reading
  // back.
  AssetRaidController read;
  ASSERT_FALSE(read.DecodeJson(json::ParseFirst(R"({"vendor":"LSI","totalSpace":100})").value));
  ASSERT_TRUE(read.HardwareRaidController.has_value());
  EXPECT_EQ(read.HardwareRaidController->TotalSpace, 100);
  AssetRaidController without;
  ASSERT_FALSE(without.DecodeJson(json::ParseFirst(R"({"vendor":"LSI"})").value));
  EXPECT_FALSE(without.HardwareRaidController.has_value());
}

TEST(AssetCollection, EnvelopeAndCategories) {
  struct Case {
    std::string name;
    std::function<void(AssetCollection&)> set;
    std::string want;
  };
  // The three keys that end the object when references are absent, with the closing brace. Cases
  // that set References spell out their own ending.
  const std::string tail = R"("gatewayStatus":"","virtualType":"","references":null})";
  const Case cases[] = {
      {"nothing set", [](AssetCollection&) {},
       R"({"createTimeUTC":"0001-01-01T00:00:00Z","agentInstalledUTC":"0001-01-01T00:00:00Z","friendlyName":"",)"
       R"("rolesFeatures":null,)" +
           tail},
      {"one drive",
       [](AssetCollection& c) {
         c.CreateTimeUTC = May1();
         c.CreatedBy = "/agent/plugin/asset";
         // The new drive still writes its two zero numbers, as in the AssetDrive row above.
         c.Drives.emplace_back().LogicalName = "/dev/sda";
       },
       R"({"createTimeUTC":"2024-05-01T10:20:30Z","agentInstalledUTC":"0001-01-01T00:00:00Z",)"
       R"("createdBy":"/agent/plugin/asset","friendlyName":"","rolesFeatures":null,)"
       R"("drives":[{"logicalName":"/dev/sda","sizeBytes":0,"numberOfPartitions":0}],)" +
           tail},
      {"fractions and offsets",
       [](AssetCollection& c) {
         c.CreateTimeUTC = May1(123456000);
         // The offset is kept as +02:00 and the time is not converted to Z, whichever offset the
         // other time in the record has.
         c.AgentInstalledUTC = May1(500000000, 2 * 3600);
       },
       R"({"createTimeUTC":"2024-05-01T10:20:30.123456Z","agentInstalledUTC":"2024-05-01T10:20:30.5+02:00",)"
       R"("friendlyName":"","rolesFeatures":null,)" +
           tail},
      {"empty lists: omitted, but [] for roles and references",
       [](AssetCollection& c) {
         // These two lists sit in optionals, so a present empty one is written as []. The plain
         // lists, such as drives, disappear when empty.
         c.RolesFeatures.emplace();
         c.References.emplace();
       },
       R"({"createTimeUTC":"0001-01-01T00:00:00Z","agentInstalledUTC":"0001-01-01T00:00:00Z","friendlyName":"",)"
       R"("rolesFeatures":[],"gatewayStatus":"","virtualType":"","references":[]})"},
      {"present records with nothing set, as a full run sends them",
       [](AssetCollection& c) {
         // Once present, each record is written by its own rules, from {} for power to the full
         // set of empty keys for os. System is set first here but comes after os and
         // raidController in the text.
         c.System.emplace();
         c.Os.emplace();
         c.RaidController.emplace();
         c.Power.emplace();
         c.Bluetooth.emplace();
         c.Diagnostic.emplace();
         // One default reference, which yields a list with one object of two empty strings.
         c.References = std::vector<EndpointObjectReference>(1);
       },
       R"({"createTimeUTC":"0001-01-01T00:00:00Z","agentInstalledUTC":"0001-01-01T00:00:00Z","friendlyName":"",)"
       R"("rolesFeatures":null,"os":{"product":"","version":"","installDate":"0001-01-01T00:00:00Z",)"
       R"("servicePack":"","osInstalledDrive":"","buildNumber":"","installationType":""},"raidController":{},)"
       R"("system":{"systemName":"","domainRole":0,"chassisTypes":null,"hypervisorName":"","systemType":""},)"
       R"("power":{},"bluetooth":{"hardware":{}},"diagnostic":{},"gatewayStatus":"","virtualType":"",)"
       R"("references":[{"reference_name":"","type":""}]})"},
  };
  for (const auto& c : cases) {
    AssetCollection collection;
    c.set(collection);
    EXPECT_EQ(Compact(collection), c.want) << c.name;
  }
}

TEST(AssetCollection, EncodingFailsOnANonFiniteNumber) {
  AssetCollection collection;
  // The bad number sits in a list element inside the collection. It still fails the whole encoding
  // with an error that mentions NaN, and no partial text is returned.
  collection.Processors.emplace_back().ClockSpeedMhz = std::nan("");
  auto [text, err] = Encode(collection, json::WriterOptions{false, "   "});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("NaN"), std::string::npos) << err.Text();
  EXPECT_EQ(text, "");
}

// Sets every field of every record reachable from a record to a value that
// is not empty, so that no field can be skipped on the way out or back in.
class FillAll {
 public:
  // The entry point that the Fields templates call. The omit rule can be ignored, as the aim is to
  // leave no field empty. Overload resolution picks the Fill for the member's type, so a member of
  // a kind without an overload stops the build and does not slip through unfilled.
  template <class T>
  void Field(std::string_view key, T& field, Omit /*omit*/ = Omit::No) {
    Fill(key, field);
  }
  // Creates the included record and visits its fields with this same visitor, so its values
  // continue the running count.
  template <class R>
  void Include(std::optional<R>& included) {
    R::Fields(included.emplace(), *this);
  }

 private:
  // The text contains <, >, &, quotes and a non-ASCII letter, so it exercises both escape
  // settings. The number makes it distinct: the two times at the start of the collection take 1
  // and 2, so createdBy becomes createdBy <&> "é" 3.
  void Fill(std::string_view key, std::string& text) {
    text = std::string(key) + " <&> \"é\" " + std::to_string(++counter_);
  }
  // bool satisfies std::integral too, but a plain overload is preferred over the template. Flags
  // do not advance the counter.
  void Fill(std::string_view /*key*/, bool& flag) { flag = true; }
  template <std::integral Int>
  void Fill(std::string_view /*key*/, Int& number) {
    number = static_cast<Int>(++counter_);
  }
  // The added 0.1 gives the number a fraction, as in 5.1, so its digits have to survive the round
  // trip.
  void Fill(std::string_view /*key*/, double& number) { number = ++counter_ + 0.1; }
  // Counts in microseconds: a counter of 3 gives 3000 ns, printed as .000003+02:00. The counter
  // has to stay below 1000000 here, or the nanoseconds would exceed a second.
  void Fill(std::string_view /*key*/, plugin::Time& time) { time = May1(++counter_ * 1000, 2 * 3600); }
  // The keys are given out of order on purpose; they are written as a, then b.
  void Fill(std::string_view /*key*/, json::Value& map) { map = json::Value{{"b", 1.5}, {"a", "x"}}; }
  // Makes the optional present, then fills what is inside by its own type, so an optional list or
  // record needs no overload of its own.
  template <class T>
  void Fill(std::string_view key, std::optional<T>& field) {
    Fill(key, field.emplace());
  }
  // Two elements, so that separators are written and a mix-up of the items would show in their
  // differing numbers.
  template <class T>
  void Fill(std::string_view key, std::vector<T>& list) {
    list.resize(2);
    for (auto& item : list) {
      Fill(key, item);
    }
  }
  // Descends into a held record. The overloads may call each other in any order, since member
  // bodies see the whole class. A record that reached itself through an optional or a list would
  // recurse here without end.
  template <RecordType R>
  void Fill(std::string_view /*key*/, R& record) {
    R::Fields(record, *this);
  }

  // Shared by all nesting levels of one walk and raised before use, so the first value is 1 and no
  // number starts out as an empty 0.
  int counter_ = 0;
};

// Starts with a new filler each time, so repeated calls give equal content.
AssetCollection FullCollection() {
  AssetCollection collection;
  FillAll filler;
  AssetCollection::Fields(collection, filler);
  return collection;
}

TEST(AssetCollection, FullRoundTripGivesTheSameBytes) {
  const AssetCollection full = FullCollection();
  // Escaped and plain text must both read back to the same strings; the second encoding needs the
  // same options as the first, or the bytes would differ by the escapes alone.
  for (const bool escapeHtml : {true, false}) {
    auto [first, err] = Encode(full, json::WriterOptions{escapeHtml, "   "});
    ASSERT_FALSE(err) << err.Detailed();
    // Starts empty, so what the second text contains beyond the defaults came through the reader.
    AssetCollection copy;
    auto [value, parseErr] = json::ParseFirst(first);
    ASSERT_FALSE(parseErr) << parseErr.Detailed();
    ASSERT_FALSE(copy.DecodeJson(value));
    auto [second, err2] = Encode(copy, json::WriterOptions{escapeHtml, "   "});
    ASSERT_FALSE(err2);
    EXPECT_EQ(second, first);
  }
}

TEST(AssetCollection, FullCollectionIsValidJsonForPython) {
  // The shell returns a non-zero status when python3 cannot be run, and the test is then skipped,
  // not failed.
  if (std::system("python3 -c '' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  testsupport::TempDir dir;
  const std::string path = dir.File("collection.json");
  const AssetCollection full = FullCollection();
  auto [text, err] = Encode(full, json::WriterOptions{true, "   "});
  ASSERT_FALSE(err);
  testsupport::WriteFile(path, text);
  // Prints the top-level keys in their order, then one escaped text as read back.
  const std::string command =
      "PYTHONIOENCODING=utf-8 python3 -c 'import json, sys; d = json.load(open(sys.argv[1], encoding=\"utf-8\")); "
      "print(\",\".join(d)); print(d[\"os\"][\"product\"])' " +
      path;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  // fgets returns at most 511 characters at a time, so a long line arrives in pieces and is joined
  // here. The loop drains the pipe before pclose is called.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  // pclose waits for the command and gives its exit status; Python ends with a non-zero one if the
  // file does not parse.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  // Python dictionaries keep insertion order, so the first line shows the keys as they stand in
  // the file. FillAll leaves no field empty, so a new top-level field has to be added to this list
  // at its place in Fields. The second line is the product text after unescaping, compared with
  // the value in memory.
  EXPECT_EQ(out,
            "createTimeUTC,agentInstalledUTC,createdBy,name,type,endpointID,partnerID,clientID,siteID,regID,"
            "friendlyName,remoteAddress,resourceType,endpointType,rolesFeatures,subResourceType,baseBoard,bios,"
            "drives,physicalMemory,networks,firewall,ethernet,locations,os,processors,raidController,system,"
            "installedSoftwares,keyboards,mouse,monitors,physicalDrives,users,services,shares,softwareLicenses,"
            "power,cardReaders,graphicCards,usbs,discBurning,bluetooth,diagnostic,thunderbolts,logicalVolume,"
            "pciDevices,antiViruses,gatewayStatus,tags,virtualType,references\n" +
                full.Os->Product + "\n");
}

}  // namespace
}  // namespace plugin::resourceModel::asset
