/*
 * Checks the RAID collector, which joins two independent halves: the text of /proc/mdstat for
 * software RAID, and for hardware RAID a list of smartctl command lines combined with the space of
 * mounted partitions. In the hardware half the list is read first, then lsblk and df supply the
 * space, and smartctl runs last for each list line. One failing half is only logged, and the
 * collector fails when both do. Commands are answered by a FakeMachine that knows exact argument
 * lists, so registered commands, recorded calls and log texts show what ran and what was skipped.
 * PlantedSmartFiles changes owners and modes in a temporary tree to check which lists and programs
 * are refused.
 */
#include "dal/raid/RaidControllerDal.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::raid {
namespace {

using resourceModel::asset::AssetRaidController;
using resourceModel::asset::HardwareRaidController;
using resourceModel::asset::HardwareRaidInfo;
using testsupport::FakeMachine;

// These arguments must equal the collector's word for word, since the fake finds an answer only by
// the exact command.
const std::vector<std::string> kBlockListArgs = {"-nl", "-b", "-o", "KNAME,MAJ:MIN,RM,SIZE,RO,TYPE,MOUNTPOINT"};
// The fallback list has FSTYPE in place of TYPE. The position of SIZE, the fourth word, is the
// same in both.
const std::vector<std::string> kBlockListFsTypeArgs = {"-nl", "-b", "-o", "KNAME,MAJ:MIN,RM,SIZE,RO,FSTYPE,MOUNTPOINT"};
// The collector has to skip this heading; the figures are on the line after it.
constexpr const char* kDfHeader = "Filesystem     1024-blocks     Used Available Capacity Mounted on\n";
// For a device that is not mounted, df reports the file system holding the device node. Its first
// word is udev and not the device asked for, so nothing is counted for it.
constexpr const char* kDevNodes = "udev              4046452        0   4046452       0% /dev\n";

// EXPECT_FALSE does not stop the test: an unreadable fixture is reported with its path and the
// text is returned as it is.
std::string FixtureText(const std::string& relative) {
  auto [text, err] = plugin::env::GetFileSystem()->ReadFile(testsupport::Fixture(relative));
  EXPECT_FALSE(err) << relative << ": " << err.Text();
  return text;
}

bool Logged(const FakeMachine& machine, const std::string& text) {
  return machine.log->Text().find(text) != std::string::npos;
}

// Fills only the three fields that a member gets from smartctl and the list line; the others keep
// their defaults, so comparing whole records also catches a field set by mistake.
HardwareRaidInfo Member(std::string type, std::string serial, std::string capacity) {
  HardwareRaidInfo info;
  info.Type = std::move(type);
  info.SerialNumber = std::move(serial);
  info.Capacity = std::move(capacity);
  return info;
}

// A machine with two disks: sda with a mounted EFI partition, a mounted
// root and an unmounted swap partition, and sdb, a whole disk; a CD drive.
void CanBlockDevices(FakeMachine& machine) {
  // The size is the fourth word and is in bytes because of -b. Lines without a mount point end
  // after the type.
  machine.env->SetCommand("lsblk", kBlockListArgs,
                          "sda    8:0    0 500107862016 0 disk \n"
                          "sda1   8:1    0    536870912 0 part /boot/efi\n"
                          "sda2   8:2    0 491520000000 0 part /\n"
                          "sda3   8:3    0   8050966528 0 part [SWAP]\n"
                          "sdb    8:16   0 600000000000 0 disk \n"
                          "sr0   11:0    1   1073741312 0 rom  \n");
  // The whole disks, the swap partition and the CD drive all get the udev answer, so their sizes
  // must not reach the totals.
  for (const char* device : {"sda", "sda3", "sdb", "sr0"}) {
    machine.env->SetCommand("df", {"-P", std::string("/dev/") + device}, std::string(kDfHeader) + kDevNodes);
  }
  machine.env->SetCommand(
      "df", {"-P", "/dev/sda1"},
      std::string(kDfHeader) + "/dev/sda1             523248     5356    517892       2% /boot/efi\n");
  machine.env->SetCommand("df", {"-P", "/dev/sda2"},
                          std::string(kDfHeader) + "/dev/sda2          479597248 21318760 433845200       5% /\n");
}
// Sizes come from lsblk in bytes: sda1 and sda2 together make 492056870912. The disk sda is left
// out, as it would count the same space twice.
constexpr std::int64_t kMountedSize = 536870912LL + 491520000000LL;
// Used space comes from df in blocks of 1024 bytes, hence the factor: (5356 + 21318760) * 1024 =
// 21835894784.
constexpr std::int64_t kMountedUsed = (5356LL + 21318760LL) * 1024;

TEST(SoftwareRaid, TheWholeMdstatExactlyWhenAPersonalityIsListed) {
  struct Case {
    std::string name;
    bool personality;
  };
  // The flag tells whether the Personalities line names at least one. An inactive or degraded
  // array still counts, because its state plays no part in the decision.
  const Case cases[] = {
      {"composite-many-states", true},
      {"none-no-personalities", false},
      {"raid1-degraded-failed-member", true},
      {"raid1-raid0-nvme", true},
      {"raid10-check-in-progress-raid1x2", true},
      {"raid1x2-inactive-spares", true},
      {"raid1x3-raid5-10disk", true},
      {"raid4-reshape-loop", true},
      {"raid5-8disk-large-bitmap-no-unused-line", true},
      {"raid5-degraded-recovery", true},
      {"raid5-inactive", true},
      {"raid5-partitionable-md_d0-bitmap", true},
      {"raid6-7disk-bitmap", true},
      {"raid6-raid1-8disk-nas-noindent", true},
  };
  for (const auto& c : cases) {
    FakeMachine machine("raid/mdstat/" + c.name);
    auto [record, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.name << ": " << err.Text();
    // Without a personality the record stays at its defaults, yet the collector succeeds: a
    // machine without software RAID is a normal result.
    AssetRaidController want;
    if (c.personality) {
      want.SoftwareRaid = FixtureText("raid/mdstat/" + c.name + "/proc/mdstat");
    }
    EXPECT_EQ(record, want) << c.name;
    // These fixtures have no smart drive list, so the hardware half fails in each case. As the
    // software half was read, this is logged as information and not returned as an error.
    EXPECT_TRUE(Logged(machine,
                       " INFO   HARDWARE-RAID : Unable to fetch hardware raid information; error Failed to get smart "
                       "drives data; error failed to open file /opt/Veltrastack/tmptools/SMART/smartctl_drives; error "
                       "open "))
        << c.name << "\n"
        << machine.log->Text();
  }
}

TEST(SoftwareRaid, PersonalitiesLineRules) {
  procParser::Data data;
  EXPECT_FALSE(HasPersonality(data)) << "no Personalities line";
  // The first word of a line is the key itself, so a row of one word means that nothing follows
  // the colon.
  data.Map["Personalities"] = {{"Personalities"}};
  EXPECT_FALSE(HasPersonality(data)) << "nothing after the colon";
  data.Map["Personalities"] = {{"Personalities", "[raid1]"}};
  EXPECT_TRUE(HasPersonality(data));
}

TEST(SmartLine, WordsAtSingleBlanks) {
  struct Case {
    std::string name;
    std::string line;
    // The parts are the program, its arguments, the device type and whether -d was given. The last
    // one tells an empty type after -d from no type at all.
    SmartCommand want;
    std::string wantErr;
  };
  // The second word of the line is replaced by -i. Words are split at every single blank, so
  // "smartctl -a  /dev/sdc" has an empty third word, which is taken as the device. With -d as the
  // third word, the fourth is the type and the fifth the device; in "-d  sat /dev/sdd" the type is
  // thus empty and the device is "sat".
  const Case cases[] = {
      {"device", "smartctl -a /dev/sda", {"smartctl", {"-i", "/dev/sda"}, "", false}, ""},
      {"device type",
       "/usr/sbin/smartctl -i -d megaraid,0 /dev/sda",
       {"/usr/sbin/smartctl", {"-i", "-d", "megaraid,0", "/dev/sda"}, "megaraid,0", true},
       ""},
      {"words after the device are not used",
       "smartctl -a -d sat /dev/sdb --extra",
       {"smartctl", {"-i", "-d", "sat", "/dev/sdb"}, "sat", true},
       ""},
      {"two blanks make an empty word", "smartctl -a  /dev/sdc", {"smartctl", {"-i", ""}, "", false}, ""},
      {"two blanks after -d shift the device",
       "smartctl -a -d  sat /dev/sdd",
       {"smartctl", {"-i", "-d", "", "sat"}, "", true},
       ""},
      {"two words",
       "smartctl -a",
       {},
       "did not get alteast three parameters for smartctl to get the hardware raid info"},
      {"empty", "", {}, "did not get alteast three parameters for smartctl to get the hardware raid info"},
      {"-d without its device",
       "smartctl -a -d megaraid,0",
       {},
       "did not get the device type and the device path after -d for smartctl to get the hardware raid info"},
      {"-d alone",
       "smartctl -a -d",
       {},
       "did not get the device type and the device path after -d for smartctl to get the hardware raid info"},
  };
  for (const auto& c : cases) {
    auto [command, err] = ParseSmartLine(c.line);
    EXPECT_EQ(command, c.want) << c.name;
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
  }
}

TEST(SmartInfo, SerialAndCapacityOfRealReports) {
  struct Case {
    std::string fixture;
    HardwareRaidInfo want;
  };
  // Capacity is kept as printed, with the report's own separators and unit, and is never turned
  // into a number. The NVMe report has no word "bytes" in its value. The type is empty because the
  // list line below has no -d.
  const Case cases[] = {
      {"ata-seagate-st3000dm001-no-banner", Member("", "W1F09S26", "3,000,592,982,016 bytes [3.00 TB]")},
      {"ata-ssd-sandisk-ultra2-dot-thousands", Member("", "XXXXXXXX", "240.057.409.536 bytes [240 GB]")},
      {"ata-toshiba-mq01abd100-laptop-hdd", Member("", "X3TUCTMJT", "1,000,204,886,016 bytes [1.00 TB]")},
      {"megaraid-0-sas-seagate-st3450857ss-proxmox", Member("", "xxx", "600,000,000,000 bytes [600 GB]")},
      {"nvme-samsung-950pro-windows-build", Member("", "CYBERDYNE_T1000", "256,060,514,304 [256 GB]")},
      {"sas-hgst-huh721212al5204-12tb", Member("", "8HJ39K3H", "12,000,138,625,024 bytes [12.0 TB]")},
      {"sas-seagate-st9300605ss", Member("", "6XP2FK730000M233QACC", "300,000,000,000 bytes [300 GB]")},
  };
  for (const auto& c : cases) {
    FakeMachine machine("raid/lists/mixed");
    // The list line says only "smartctl"; the command is registered under the full path because
    // the collector looks the program up before running it.
    machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "/dev/sda"},
                            FixtureText("raid/smartctl/" + c.fixture + ".txt"));
    auto [info, err] = getSMARTInfo(*machine.context, "smartctl -a /dev/sda");
    EXPECT_FALSE(err) << c.fixture << ": " << err.Text();
    EXPECT_EQ(info, c.want) << c.fixture;
  }
}

TEST(SmartInfo, ReportsWithoutSerialOrCapacity) {
  struct Case {
    std::string name;
    std::string report;
    HardwareRaidInfo want;
    std::string wantErr;
  };
  // Only the serial number is required: without it the whole result is empty and an error is
  // given, while a missing capacity just leaves that field empty. When a report has both NVMe
  // capacity lines, the total that comes first is kept and the later namespace size does not
  // replace it. The type "sat" comes from the list line, not from the report.
  const Case cases[] = {
      {"no capacity line", "Device Model:     X\nSerial Number:    S1\n", Member("sat", "S1", ""), ""},
      {"capacity without a value", "Serial Number: S1\nUser Capacity:\n", Member("sat", "S1", ""), ""},
      {"NVMe total before the namespace",
       "Serial Number: S2\nTotal NVM Capacity: 512,110,190,592 [512 GB]\nNamespace 1 Size/Capacity: 1 [1 B]\n",
       Member("sat", "S2", "512,110,190,592 [512 GB]"), ""},
      {"no serial line", "Device Model:     X\nUser Capacity: 1 bytes\n", {}, "Serial number is not available"},
      {"serial without a value", "Serial Number:   \n", {}, "unexpected serial number length, value [Serial Number]"},
      {"nothing printed", "", {}, "Serial number is not available"},
  };
  for (const auto& c : cases) {
    FakeMachine machine("raid/lists/mixed");
    machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "-d", "sat", "/dev/sdb"}, c.report);
    auto [info, err] = getSMARTInfo(*machine.context, "smartctl -a -d sat /dev/sdb");
    EXPECT_EQ(info, c.want) << c.name;
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
  }
}

TEST(SmartInfo, ProgramMissingOrFailing) {
  FakeMachine machine("raid/lists/mixed");
  machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "-d", "megaraid,3", "/dev/sda"}, "",
                          MakeError("Smartctl open device: /dev/sda [megaraid_disk_03] failed\n"));
  // With -d the message says "for the device", without it "for device". The two texts differ on
  // purpose of the comparison, so both are checked as written.
  EXPECT_EQ(getSMARTInfo(*machine.context, "smartctl -a -d megaraid,3 /dev/sda").err.Text(),
            "smartctl command failed to execute for the device /dev/sda; error Smartctl open device: /dev/sda "
            "[megaraid_disk_03] failed\n");
  EXPECT_TRUE(
      getSMARTInfo(*machine.context, "smartctl -a /dev/sdz")
          .err.Text()
          .starts_with("smartctl command failed to execute for device /dev/sdz; error start /usr/sbin/smartctl -i "
                       "/dev/sdz (not canned)"));
  // Calls are recorded even when they fail, in the order they were made. They also show that -a
  // from the list line was run as -i.
  EXPECT_EQ(machine.env->Calls(), (std::vector<std::string>{"/usr/sbin/smartctl -i -d megaraid,3 /dev/sda",
                                                            "/usr/sbin/smartctl -i /dev/sdz"}));
}

TEST(HardwareRaid, MembersFromTheListAndTheMountedSpace) {
  // The list mixes lines that work with lines that do not: three of them have an answer registered
  // below, and the others must be skipped with a message each.
  FakeMachine machine("raid/lists/mixed");
  CanBlockDevices(machine);
  machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "/dev/sda"},
                          FixtureText("raid/smartctl/ata-toshiba-mq01abd100-laptop-hdd.txt"));
  machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "-d", "megaraid,0", "/dev/bus/0"},
                          FixtureText("raid/smartctl/megaraid-0-sas-seagate-st3450857ss-proxmox.txt"));
  // No -d on this line, so the member's type is empty, unlike that of the megaraid disk.
  machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "/dev/nvme0"},
                          FixtureText("raid/smartctl/nvme-samsung-950pro-windows-build.txt"));

  auto [record, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  AssetRaidController want;
  // The hardware part is optional in the record and must be created before its fields are set.
  // SoftwareRaid stays empty because this machine has no mdstat file.
  want.HardwareRaidController = HardwareRaidController{};
  want.HardwareRaidController->HardwareRaidInfo = {
      Member("", "X3TUCTMJT", "1,000,204,886,016 bytes [1.00 TB]"),
      Member("megaraid,0", "xxx", "600,000,000,000 bytes [600 GB]"),
      Member("", "CYBERDYNE_T1000", "256,060,514,304 [256 GB]"),
  };
  // The totals come from lsblk and df alone, so the skipped list lines do not change them.
  want.HardwareRaidController->TotalSpace = kMountedSize;
  want.HardwareRaidController->UsedSpace = kMountedUsed;
  EXPECT_EQ(record, want);

  // The texts are compared letter by letter, with their spelling and double blanks, as parts of
  // the log. In the fourth one the device is empty because of the two blanks in its list line.
  const char* skipped[] = {
      "HARDWARE-RAID : Unable to fetch smart data for for path smartctl -a -d megaraid,1 /dev/bus/0 ; error smartctl "
      "command failed to execute for the device /dev/bus/0; error start /usr/sbin/smartctl -i -d megaraid,1 /dev/bus/0",
      "HARDWARE-RAID : Unable to fetch smart data for for path smartctl -a ; error did not get alteast three "
      "parameters for smartctl to get the hardware raid info\n",
      "HARDWARE-RAID : Unable to fetch smart data for for path smartctl -a -d sat ; error did not get the device type "
      "and the device path after -d for smartctl to get the hardware raid info\n",
      "HARDWARE-RAID : Unable to fetch smart data for for path smartctl -a  /dev/sdc ; error smartctl command failed "
      "to "
      "execute for device ; error start /usr/sbin/smartctl -i  (not canned)",
      "HARDWARE-RAID : Unable to fetch space data for device /dev/sda because map path exists : false and len of "
      "partOut values 0 \n",
      "HARDWARE-RAID : Unable to fetch space data for device /dev/sr0 because map path exists : false and len of "
      "partOut values 0 \n",
      " INFO   HARDWARE-RAID : Swap partition is not availible hence no total.\n",
      " INFO   HARDWARE-RAID : Unable to fetch software raid information; error open ",
  };
  for (const char* message : skipped) {
    EXPECT_TRUE(Logged(machine, message)) << message << "\n" << machine.log->Text();
  }
  EXPECT_EQ(machine.log->Text().find("ERROR"), std::string::npos) << "every entry is an Info entry";
}

TEST(HardwareRaid, SpaceWordsThatAreNotNumbers) {
  FakeMachine machine("raid/lists/mixed");
  // The three sizes fail in different ways: 12x is no number, sda2 has no fourth word, and the
  // last value is above the 64-bit maximum of 9223372036854775807.
  machine.env->SetCommand("lsblk", kBlockListArgs,
                          "sda1 8:1 0 12x 0 part /a\n"
                          "sda2 8:2 0\n"
                          "sda3 8:3 0 99999999999999999999 0 part /c\n");
  // Size and used space are read separately, so the 7 blocks of sda1 count even though its size
  // does not parse.
  machine.env->SetCommand("df", {"-P", "/dev/sda1"}, std::string(kDfHeader) + "/dev/sda1 100 7 93 7% /a\n");
  machine.env->SetCommand("df", {"-P", "/dev/sda2"}, std::string(kDfHeader) + "/dev/sda2 100 used 93 7% /b\n");
  machine.env->SetCommand("df", {"-P", "/dev/sda3"}, std::string(kDfHeader) + "/dev/sda3 100\n");

  auto [hardware, err] = hardwareRaidInfo(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  ASSERT_TRUE(hardware);
  EXPECT_EQ(hardware->TotalSpace, 0);
  // Only sda1 adds to this: 7 * 1024 = 7168. The word "used" for sda2 is no number, and the line
  // for sda3 has only two words and so no used value.
  EXPECT_EQ(hardware->UsedSpace, 7 * 1024);
  for (const char* message : {
           "HARDWARE-RAID : Unable to parse total space value 12x to Int64 for key sda1; error strconv.ParseInt: "
           "parsing \"12x\": invalid syntax\n",
           "HARDWARE-RAID : total space value not found for key sda2 \n",
           "HARDWARE-RAID : Failed to parse used to int64 for swap; error strconv.ParseInt: parsing \"used\": invalid "
           "syntax\n",
           "HARDWARE-RAID : Unable to parse total space value 99999999999999999999 to Int64 for key sda3; error "
           "strconv.ParseInt: parsing \"99999999999999999999\": value out of range\n",
           "HARDWARE-RAID : Unable to fetch space data for device /dev/sda3 because map path exists : true and len of "
           "partOut values 2 \n",
       }) {
    EXPECT_TRUE(Logged(machine, message)) << message << "\n" << machine.log->Text();
  }
}

TEST(HardwareRaid, BlockListFallsBackToTheFileSystemColumn) {
  // An empty list is a result and not an error: the hardware part is left out, and the collector
  // returns before it runs lsblk or df.
  FakeMachine machine("raid/lists/empty");
  auto [none, emptyErr] = hardwareRaidInfo(*machine.context);
  EXPECT_FALSE(emptyErr);
  EXPECT_FALSE(none) << "an empty list: no hardware part";
  EXPECT_TRUE(Logged(machine,
                     " INFO   HARDWARE-RAID : Smart drives data for hardware raid does not exist. Hardware raid "
                     "controller not present on the system\n"));
  EXPECT_TRUE(machine.env->Calls().empty()) << "nothing run for an empty list";

  FakeMachine fallback("raid/lists/mixed");
  // The first form of lsblk fails as if it did not know the TYPE column, and the second form then
  // supplies the same size and device words.
  fallback.env->SetCommand("lsblk", kBlockListArgs, "", MakeError("lsblk: unknown column: TYPE\n"));
  fallback.env->SetCommand("lsblk", kBlockListFsTypeArgs, "sda1 8:1 0 100 0 vfat /boot\n");
  fallback.env->SetCommand("df", {"-P", "/dev/sda1"}, std::string(kDfHeader) + "/dev/sda1 100 3 97 3% /boot\n");
  auto [hardware, err] = hardwareRaidInfo(*fallback.context);
  EXPECT_FALSE(err) << err.Text();
  ASSERT_TRUE(hardware);
  // The size is taken in bytes as it stands, while the used space is 3 * 1024 = 3072. The figures
  // are too small to be realistic, but they show that only one of them is scaled.
  EXPECT_EQ(hardware->TotalSpace, 100);
  EXPECT_EQ(hardware->UsedSpace, 3 * 1024);
}

TEST(HardwareRaid, BlockListOrDfFailing) {
  {
    FakeMachine machine("raid/lists/mixed");
    // Only the first form is registered, with an error, so the fallback cannot start and its error
    // is the one returned.
    machine.env->SetCommand("lsblk", kBlockListArgs, "", MakeError("exit status 1"));
    auto [hardware, err] = hardwareRaidInfo(*machine.context);
    EXPECT_FALSE(hardware);
    EXPECT_TRUE(
        err.Text().starts_with("lsblk command not present, same command with FSTYPE on SBA returned error "
                               "start lsblk -nl -b -o KNAME,MAJ:MIN,RM,SIZE,RO,FSTYPE,MOUNTPOINT"))
        << err.Text();
  }
  {
    FakeMachine machine("raid/lists/mixed");
    CanBlockDevices(machine);
    // A df that fails ends the hardware half, unlike a df whose output merely cannot be used. The
    // answer replaces the one registered by CanBlockDevices, so that call must come first.
    machine.env->SetCommand("df", {"-P", "/dev/sdb"}, "", MakeError("df: /dev/sdb: Permission denied\n"));
    auto [hardware, err] = hardwareRaidInfo(*machine.context);
    EXPECT_FALSE(hardware) << "nothing gathered survives";
    EXPECT_EQ(err.Text(),
              "HARDWARE-RAID :Failed to execute df command for the device /dev/sdb; error df: /dev/sdb: Permission "
              "denied\n");
    // Space is gathered before the members, so a failure there must leave smartctl unused.
    for (const std::string& call : machine.env->Calls()) {
      EXPECT_FALSE(call.starts_with("/usr/sbin/smartctl")) << "no member read after the failure: " << call;
    }
  }
  {
    FakeMachine machine("raid/lists/mixed");
    CanBlockDevices(machine);
    machine.env->SetCommand("df", {"-P", "/dev/sdb"}, "");
    auto [hardware, err] = hardwareRaidInfo(*machine.context);
    EXPECT_FALSE(err) << "df printing nothing counts nothing: " << err.Text();
    ASSERT_TRUE(hardware);
    // sdb is a disk that is not mounted and added nothing before, so an empty answer for it leaves
    // the total unchanged.
    EXPECT_EQ(hardware->TotalSpace, kMountedSize);
  }
}

TEST(RaidCollector, FailsOnlyWhenBothHalvesFail) {
  // The folder does not exist, so neither mdstat nor the smart drive list can be opened.
  FakeMachine machine("raid/no-such-machine");
  auto [record, err] = Info(*machine.context);
  EXPECT_FALSE(record);
  const std::string text = err.Text();
  EXPECT_TRUE(
      text.starts_with("Unable to fetch software raid and hardware raid information : software raid error "
                       "open "))
      << text;
  EXPECT_NE(text.find("/proc/mdstat: No such file or directory : hardware raid error Failed to get smart drives data; "
                      "error failed to open file /opt/Veltrastack/tmptools/SMART/smartctl_drives; error open "),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("smartctl_drives: No such file or directory ")) << text;
  // When one half succeeds, the failure of the other goes to the log. Here both texts are in the
  // returned error, and logging them too would report them twice.
  EXPECT_EQ(machine.log->Text(), "") << "the error alone tells";
}

// A machine whose smart drive list and smartctl programs belong to root,
// in which each case lets an unprivileged user own or write one part.
class PlantedSmartFiles : public ::testing::Test {
 protected:
  // The refusal texts below contain this number literally, so they must change together with it.
  static constexpr uid_t kNobody = 65534;

  void SetUp() override {
    // Only root may give a file to another user, and the files created here must belong to root
    // for the unchanged cases to pass.
    if (::geteuid() != 0) {
      GTEST_SKIP() << "planting files for another user needs root";
    }
    // New folders take their mode from the umask, which has to clear the write bits for group and
    // others; otherwise the unchanged tree would be refused as well.
    for (const char* folder : {"/opt/Veltrastack/tmptools/SMART", "/usr/sbin", "/opt/tools", "/opt/shared"}) {
      std::filesystem::create_directories(Path(folder));
    }
    std::filesystem::create_directories(Path("/proc"));
    // An mdstat without personalities lets the software half succeed. A refused list then appears
    // in the log, and Info still returns a record for the test to look at.
    testsupport::WriteFile(Path(std::string(kMdstatPath)), "Personalities : \nunused devices: <none>\n");
    testsupport::WriteFile(Path(std::string(kSmartDriveListPath)), "smartctl -a /dev/sda\n");
    // The programs can be empty because they are never executed: the fake answers the commands,
    // and only owner, mode and kind of file matter.
    testsupport::WriteFile(Path("/usr/sbin/smartctl"), "");
    testsupport::WriteFile(Path("/opt/tools/smartctl"), "");
    testsupport::WriteFile(Path("/opt/shared/smartctl"), "");
    // The mode is set with chmod because the umask would otherwise remove write bits. The sticky
    // bit limits who may delete files, but the folder stays writable by all.
    ASSERT_EQ(::chmod(Path("/opt/shared").c_str(), 01777), 0);
    std::filesystem::create_directories(Path("/opt/link"));
    // The relative target stays inside the temporary tree and leads to a program that is accepted
    // under its own path, so a refusal can only be due to the link.
    ASSERT_EQ(::symlink("../tools/smartctl", Path("/opt/link/smartctl").c_str()), 0);
  }

  // The strings are joined as they are, so inside must begin with a slash. Joining them as paths
  // would drop the temporary folder, because an absolute right side replaces the left.
  [[nodiscard]] std::string Path(const std::string& inside) const { return dir_.Path().string() + inside; }

  // Gives `inside` to `owner` with `mode` for the length of one case.
  struct Change {
    std::string_view inside;  // empty: nothing changed
    uid_t owner = 0;
    mode_t mode = 0;
  };
  inline static const Change kUnchanged{"", 0, 0};
  // The old state is stored before anything is changed, so Undo also covers a chown that worked
  // followed by a chmod that did not. A failing ASSERT returns from Apply only, and the calling
  // test goes on.
  void Apply(const Change& change, std::vector<std::pair<std::string, struct stat>>& undo) const {
    if (change.inside.empty()) {
      return;
    }
    const std::string path = Path(std::string(change.inside));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0) << path;
    undo.emplace_back(path, before);
    // A group of -1 leaves the group as it is.
    ASSERT_EQ(::chown(path.c_str(), change.owner, static_cast<gid_t>(-1)), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), change.mode), 0) << path;
  }
  static void Undo(const std::vector<std::pair<std::string, struct stat>>& undo) {
    for (const auto& [path, before] : undo) {
      EXPECT_EQ(::chown(path.c_str(), before.st_uid, before.st_gid), 0);
      // st_mode also holds the kind of file; the mask keeps the permission bits along with the
      // set-id and sticky bits.
      EXPECT_EQ(::chmod(path.c_str(), before.st_mode & 07777), 0);
    }
  }

  // GoogleTest builds a new fixture object for each test, so files removed in one test are present
  // again in the next.
  testsupport::TempDir dir_;
};

TEST_F(PlantedSmartFiles, ListIsReadOnlyWhenOnlyRootCanChangeIt) {
  struct Case {
    std::string name;
    Change change;
    std::string refusal;  // empty: the list is read
  };
  const std::string list(kSmartDriveListPath);
  // The check covers the list and each folder above it up to /opt, and the refusal names the part
  // at fault, not always the list. Group write is enough for a refusal, as in 0664 and 0775, and a
  // sticky bit does not excuse a writable folder.
  const std::vector<Case> cases = {
      {"root's own", kUnchanged, ""},
      {"list owned by a user", {list, kNobody, 0644}, list + ": owned by user 65534"},
      {"list writable by its group", {list, 0, 0664}, list + ": writable by group or others"},
      {"folder of the list owned by a user",
       {"/opt/Veltrastack/tmptools/SMART", kNobody, 0755},
       "/opt/Veltrastack/tmptools/SMART: owned by user 65534"},
      {"folder on the way writable by all, even sticky",
       {"/opt/Veltrastack", 0, 01777},
       "/opt/Veltrastack: writable by group or others"},
      {"top folder writable by its group", {"/opt", 0, 0775}, "/opt: writable by group or others"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, struct stat>> undo;
    Apply(c.change, undo);
    // The machine reads its files from the temporary tree, whose owners and modes were just
    // changed by Apply.
    FakeMachine machine(dir_.Path().string());
    CanBlockDevices(machine);
    machine.env->SetCommand("/usr/sbin/smartctl", {"-i", "/dev/sda"},
                            FixtureText("raid/smartctl/ata-toshiba-mq01abd100-laptop-hdd.txt"));
    auto [record, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.name;
    ASSERT_TRUE(record) << c.name;
    if (c.refusal.empty()) {
      ASSERT_TRUE(record->HardwareRaidController) << c.name << "\n" << machine.log->Text();
      // The list written in SetUp has one line, hence one member.
      EXPECT_EQ(record->HardwareRaidController->HardwareRaidInfo.size(), 1U) << c.name;
    } else {
      EXPECT_FALSE(record->HardwareRaidController) << c.name;
      EXPECT_TRUE(Logged(machine,
                         "HARDWARE-RAID : Unable to fetch hardware raid information; error Failed to get "
                         "smart drives data; error smart drive list " +
                             list + " refused; error " + c.refusal))
          << c.name << "\n"
          << machine.log->Text();
      // Not even lsblk or df may run, as the list is checked before any command.
      EXPECT_TRUE(machine.env->Calls().empty()) << c.name << ": nothing run";
    }
    // The cases share one tree, so each must put back what it changed before the next begins.
    Undo(undo);
  }
}

TEST_F(PlantedSmartFiles, OnlySmartctlThatOnlyRootCanChangeRuns) {
  struct Case {
    std::string name;
    std::string word;
    Change change;
    std::string want;  // the program run, or the refusal
  };
  // The name is checked first: /usr/sbin/sh and bash are turned down for not being smartctl,
  // without a word about their files. After that the path must be absolute, and the program and
  // its folders must pass the same owner and mode rules as the list. The link fails as a file of
  // the wrong kind, although its target is accepted in the second case.
  const std::vector<Case> cases = {
      {"bare name from the system folders", "smartctl", kUnchanged, "/usr/sbin/smartctl"},
      {"root's own absolute path", "/opt/tools/smartctl", kUnchanged, "/opt/tools/smartctl"},
      {"another program", "/usr/sbin/sh", kUnchanged, "program /usr/sbin/sh is not smartctl"},
      {"another bare name", "bash", kUnchanged, "program bash is not smartctl"},
      {"relative path", "tools/smartctl", kUnchanged,
       "program tools/smartctl refused; error tools/smartctl: not an absolute path"},
      {"program owned by a user",
       "/opt/tools/smartctl",
       {"/opt/tools/smartctl", kNobody, 0755},
       "program /opt/tools/smartctl refused; error /opt/tools/smartctl: owned by user 65534"},
      {"program writable by all",
       "/opt/tools/smartctl",
       {"/opt/tools/smartctl", 0, 0757},
       "program /opt/tools/smartctl refused; error /opt/tools/smartctl: writable by group or others"},
      {"program in a sticky shared folder", "/opt/shared/smartctl", kUnchanged,
       "program /opt/shared/smartctl refused; error /opt/shared: writable by group or others"},
      {"a link named smartctl", "/opt/link/smartctl", kUnchanged,
       "program /opt/link/smartctl refused; error /opt/link/smartctl: not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, struct stat>> undo;
    Apply(c.change, undo);
    FakeMachine machine(dir_.Path().string());
    auto [program, err] = SmartProgram(*machine.context->Files, c.word);
    // Either the error text or the chosen program is compared, so one column of the table serves
    // both outcomes.
    EXPECT_EQ(err ? err.Text() : program, c.want) << c.name;
    Undo(undo);
  }
  // Without smartctl in the system folders a bare name runs nothing, even
  // when the working folder or PATH has one.
  std::filesystem::remove(Path("/usr/sbin/smartctl"));
  FakeMachine machine(dir_.Path().string());
  // The search ends with an error before any command is started, which the empty list of calls
  // confirms.
  EXPECT_EQ(getSMARTInfo(*machine.context, "smartctl -a /dev/sda").err.Text(), "Unable to find the 'smartctl' binary");
  EXPECT_TRUE(machine.env->Calls().empty());
}

}  // namespace
}  // namespace plugin::dal::raid
