/*
 * Exercises the path from lvdisplay and df text to logical volume records. ParseVolumeList cuts
 * the list text into path, name and size strings, parseDfOutput fills one volume's figures from
 * the fields of a df row, and Info runs the commands and joins both. The collector tests register
 * canned answers on a FakeMachine before they call Info, then compare the volumes, the commands
 * that ran and the log text. A command without a registered answer fails to start, which the tests
 * use as the case of a missing program.
 */
#include "dal/logicalvolume/LogicalVolumeDal.h"

#include <gtest/gtest.h>

#include "common/env/Env.h"
#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::logicalvolume {
namespace {

using resourceModel::asset::AssetLogicalVolume;
using testsupport::FakeMachine;

// Stands before the row in a normal df answer. Used alone it plays a df that succeeds but prints
// no row.
constexpr const char* kDfHeader = "Filesystem     Type 1K-blocks     Used Available Use% Mounted on\n";
// The hyphen in "-old" matters: device mapper doubles hyphens inside a volume name, so df shows
// this volume's device with "--old".
constexpr const char* kFirstPath = "/dev/vgp01app/lvsapp01ap01-old";
constexpr const char* kSecondPath = "/dev/vgp01app/lvsapp01ap02";

// The list command's output on a machine whose lvdisplay prints `fixture`.
std::string ListOutputFor(const std::string& fixture) {
  return testsupport::ReadFile(testsupport::Fixture("logicalvolume/" + fixture));
}

// The answer is tied to these exact arguments. A volume whose path gets no answer here sees its df
// fail with "start df -T" and the path.
void CanDf(FakeMachine& machine, const std::string& path, const std::string& line) {
  machine.env->SetCommand("df", {"-T", path}, kDfHeader + line + "\n");
}

// Builds an expected record. Capacity comes from the list in bytes, while the other three numbers
// are compared exactly as df prints them, without scaling.
AssetLogicalVolume Volume(std::string path, std::string name, std::int64_t capacity, std::int64_t size,
                          std::int64_t used, std::int64_t free) {
  AssetLogicalVolume volume;
  volume.Name = std::move(path);
  volume.Description = std::move(name);
  volume.Capacity = capacity;
  volume.DFSize = size;
  volume.UsedSpaceBytes = used;
  volume.FreeSpaceBytes = free;
  return volume;
}

// A label has to come off as one whole prefix. Trimming its letters as a set would also eat into
// the value: with the letters of "LV Name", "mysql" would become "ysql", "LogVol00" would become
// "ogVol00" and "Name" would vanish.
TEST(LogicalVolumeList, BlockByBlockWithLabelsNotCharacterClassesStripped) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<VolumeLines> want;
  };
  const std::string header = "  --- Logical volume ---\n";
  // The first case also varies the gap after a label: padding, one space or a tab. In the second,
  // the pool has no path and must keep an empty one, or "/dev/vg/root" would slide onto "pool";
  // its "LV Pool metadata" line must not be taken for a name. In the fourth, the path under a
  // volume group header is ignored, a block with no known label gives no record, and the last
  // block lacks both a name and a final newline.
  const Case cases[] = {
      {"names that begin with the label's letters",
       header +
           "  LV Path                /dev/VolGroup00/LogVol00\n  LV Name                LogVol00\n"
           "  LV Size                1000 B \n" +
           header + "  LV Path /dev/db/mysql\n  LV Name mysql\n  LV Size 2000 B\n" + header +
           "  LV Path\t/dev/data/appdata\n  LV Name\tappdata\n  LV Size\t3000 B\n" + header +
           "  LV Path /dev/vg/Name\n  LV Name Name\n  LV Size 4000 B\n",
       {{"/dev/VolGroup00/LogVol00", "LogVol00", "1000"},
        {"/dev/db/mysql", "mysql", "2000"},
        {"/dev/data/appdata", "appdata", "3000"},
        {"/dev/vg/Name", "Name", "4000"}}},
      {"a block without a path shifts nothing",
       header + "  LV Name pool\n  LV Pool metadata pool_tmeta\n  LV Size 40 B\n" + header +
           "  LV Path /dev/vg/root\n  LV Name root\n  LV Pool name pool\n  LV Size 10 B\n",
       {{"", "pool", "40"}, {"/dev/vg/root", "root", "10"}}},
      {"a size in other units keeps its unit",
       header + "  LV Path /dev/vg/root\n  LV Name root\n  LV Size 64.00 GiB\n",
       {{"/dev/vg/root", "root", "64.00 GiB"}}},
      {"volume groups, debug lines and an empty block are skipped",
       "  --- Volume group ---\n  VG Name vg\n  LV Path /dev/vg/not-a-volume\n" + header +
           "      global/lvdisplay_shows_full_device_path not found in config\n" + header +
           "  LV Path /dev/vg/last\n  LV Size 7 B",
       {{"/dev/vg/last", "", "7"}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    // Compares whole lists, so an extra, missing or reordered record fails as well as a wrong
    // field.
    EXPECT_EQ(ParseVolumeList(c.output), c.want) << c.name;
  }
}

TEST(LogicalVolumeList, RealLvdisplayOutput) {
  EXPECT_EQ(ParseVolumeList(ListOutputFor("rhel-clustered-vg-units-b.txt")),
            (std::vector<VolumeLines>{{"/dev/vgp01app/lvsapp01ap01-old", "lvsapp01ap01-old", "68719476736"},
                                      {"/dev/vgp01app/lvsapp01ap02", "lvsapp01ap02", "68719476736"}}));
  // Here the size stays the text "64.00 GiB". It is the same amount as above, 64 x 1073741824 =
  // 68719476736 bytes, but the parser only drops a plain "B" and converts nothing.
  EXPECT_EQ(ParseVolumeList(ListOutputFor("rhel-clustered-vg-with-debug-lines.txt")),
            (std::vector<VolumeLines>{{"/dev/vgp01app/lvsapp01ap01-old", "lvsapp01ap01-old", "64.00 GiB"},
                                      {"/dev/vgp01app/lvsapp01ap02", "lvsapp01ap02", "64.00 GiB"}}));
  // The pool comes first and has no path, so this output would expose any pairing of paths and
  // names by position instead of by block.
  EXPECT_EQ(ParseVolumeList(ListOutputFor("thin-pool-inactive-units-b.txt")),
            (std::vector<VolumeLines>{{"", "pool", "41943040"},
                                      {"/dev/vgtest/swap", "swap", "8388608"},
                                      {"/dev/vgtest/LogVol00", "LogVol00", "20971520"},
                                      {"/dev/vgtest/mysql", "mysql", "12582912"},
                                      {"/dev/vgtest/appdata", "appdata", "12582912"},
                                      {"/dev/vgtest/Name", "Name", "8388608"},
                                      {"/dev/vgtest/thinvol", "thinvol", "104857600"}}));
}

// Feeds parseDfOutput fields that are already split. A row that is too short is rejected as a
// whole, whereas in a full row each number stands or falls alone.
TEST(LogicalVolumeDf, FiveFieldsOrUnparsableNumbersKeepZero) {
  FakeMachine machine("logicalvolume");
  AssetLogicalVolume five = Volume("/dev/vg0/a", "a", 0, 0, 0, 0);
  // The figures 10, 2 and 8 are all readable, but the use percentage and the mount point are
  // missing, so none of them may be stored.
  const std::vector<std::string_view> fiveFields = {"/dev/mapper/vg0-a", "ext4", "10", "2", "8"};
  parseDfOutput(*machine.context->Log, fiveFields, five);
  EXPECT_EQ(five, Volume("/dev/vg0/a", "a", 0, 0, 0, 0));
  EXPECT_NE(machine.log->Text().find(
                "Logical-Volume : Command df did not returned the required data fields for the volume : /dev/vg0/a \n"),
            std::string::npos)
      << machine.log->Text();

  AssetLogicalVolume bad = Volume("/dev/vg0/b", "b", 0, 0, 0, 0);
  // A full row of seven fields in which only the size is a number. DFSize becomes 10, while "x"
  // and "-" leave used and free space at zero, each with its own log line.
  const std::vector<std::string_view> badFields = {"/dev/mapper/vg0-b", "ext4", "10", "x", "-", "0%", "/b"};
  parseDfOutput(*machine.context->Log, badFields, bad);
  EXPECT_EQ(bad, Volume("/dev/vg0/b", "b", 0, 10, 0, 0));
  const std::string log = machine.log->Text();
  // The size was parsed, so an error about it would mean that one bad field spoils its neighbours.
  EXPECT_EQ(log.find("Error while parsing DFSize"), std::string::npos) << log;
  for (const char* message : {"Unable to fetch Data Logical-Volume : Error while parsing Used Space for the logical "
                              "volume : /dev/vg0/b \n",
                              "Unable to fetch Data Logical-Volume : Error while parsing Free Space for the logical "
                              "volume : /dev/vg0/b \n"}) {
    EXPECT_NE(log.find(message), std::string::npos) << message << "\n" << log;
  }
}

TEST(LogicalVolumeCollector, RealVolumesWithTheirDfFigures) {
  FakeMachine machine("logicalvolume");
  // The list command is registered as a bash line, while each df is registered as a program with
  // arguments. The strings in Calls() show both kinds.
  machine.env->SetBash(std::string(kVolumeListCommand), ListOutputFor("rhel-clustered-vg-units-b.txt"));
  // The device in the row is not spelled like the path passed to df. Info has to see
  // "vgp01app-lvsapp01ap01--old" as the volume "lvsapp01ap01-old" of group "vgp01app", or the
  // figures would stay zero.
  CanDf(machine, kFirstPath, "/dev/mapper/vgp01app-lvsapp01ap01--old xfs 67076096 32928 67043168 1% /app/old");
  CanDf(machine, kSecondPath, "/dev/mapper/vgp01app-lvsapp01ap02 xfs 67076096 4122360 62953736 7% /app");

  auto [volumes, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  const std::vector<AssetLogicalVolume> want = {
      Volume(kFirstPath, "lvsapp01ap01-old", 68719476736, 67076096, 32928, 67043168),
      Volume(kSecondPath, "lvsapp01ap02", 68719476736, 67076096, 4122360, 62953736),
  };
  EXPECT_EQ(volumes, want);
  // Fixes the order too: the list runs once and first, because its paths are the arguments of the
  // df runs, which follow in list order.
  EXPECT_EQ(machine.env->Calls(),
            (std::vector<std::string>{std::string(kVolumeListCommand), std::string("df -T ") + kFirstPath,
                                      std::string("df -T ") + kSecondPath}));
  EXPECT_EQ(machine.log->Text(), "");
}

// "64.00 GiB" is not an integer, so Capacity stays zero and an error is logged for each volume.
// The volumes are still returned, and Info itself reports no error.
TEST(LogicalVolumeCollector, SizesNotInBytesAreLoggedAndKeepZero) {
  FakeMachine machine("logicalvolume");
  machine.env->SetBash(std::string(kVolumeListCommand), ListOutputFor("rhel-clustered-vg-with-debug-lines.txt"));
  // Not mounted: df reports the file system holding the device node.
  CanDf(machine, kFirstPath, "udev devtmpfs 4046452 0 4046452 0% /dev");
  // The device "udev" is not the volume, so 4046452 must not turn up as its size; the expected
  // figures below are all zero.
  CanDf(machine, kSecondPath, "udev devtmpfs 4046452 0 4046452 0% /dev");

  auto [volumes, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  const std::vector<AssetLogicalVolume> want = {
      Volume(kFirstPath, "lvsapp01ap01-old", 0, 0, 0, 0),
      Volume(kSecondPath, "lvsapp01ap02", 0, 0, 0, 0),
  };
  EXPECT_EQ(volumes, want);
  const std::string log = machine.log->Text();
  for (const char* path : {kFirstPath, kSecondPath}) {
    // The path is part of the searched text, so one message cannot satisfy the check for both
    // volumes.
    EXPECT_NE(log.find(std::string(" ERROR  Unable to fetch Data Logical-Volume : Error while parsing Capacity for "
                                   "logical volume : ") +
                       path + " \n"),
              std::string::npos)
        << log;
  }
}

// A thin pool listed first, unmounted and inactive volumes: every volume is
// reported, only a mounted one with figures, the pool without a df run.
TEST(LogicalVolumeCollector, ThinPoolUnmountedAndInactiveVolumes) {
  FakeMachine machine("logicalvolume");
  machine.env->SetBash(std::string(kVolumeListCommand), ListOutputFor("thin-pool-inactive-units-b.txt"));
  // The row df gives for a device node that is not mounted: it describes the file system holding
  // /dev. Three volumes share it, and none may take over its numbers.
  const std::string devtmpfs = "udev devtmpfs 4046452 0 4046452 0% /dev";
  CanDf(machine, "/dev/vgtest/swap", devtmpfs);
  // The only row here whose device belongs to the volume asked for, so only LogVol00 gets figures:
  // 19968, 24 and 18408.
  CanDf(machine, "/dev/vgtest/LogVol00", "/dev/mapper/vgtest-LogVol00 ext4 19968 24 18408 1% /");
  // A df that fails for one volume. The record keeps its capacity of 12582912, and the volumes
  // after it are still read.
  machine.env->SetCommand("df", {"-T", "/dev/vgtest/mysql"}, "",
                          MakeError("df: /dev/vgtest/mysql: No such file or directory\n"));
  // The device is in the same group but has another volume name, so 10, 2 and 8 belong to "other"
  // and appdata stays at zero. Matching on the group alone would get this wrong.
  CanDf(machine, "/dev/vgtest/appdata", "/dev/mapper/vgtest-other ext4 10 2 8 20% /srv");
  CanDf(machine, "/dev/vgtest/Name", devtmpfs);
  CanDf(machine, "/dev/vgtest/thinvol", devtmpfs);

  auto [volumes, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  const std::vector<AssetLogicalVolume> want = {
      Volume("", "pool", 41943040, 0, 0, 0),
      Volume("/dev/vgtest/swap", "swap", 8388608, 0, 0, 0),
      Volume("/dev/vgtest/LogVol00", "LogVol00", 20971520, 19968, 24, 18408),
      Volume("/dev/vgtest/mysql", "mysql", 12582912, 0, 0, 0),
      Volume("/dev/vgtest/appdata", "appdata", 12582912, 0, 0, 0),
      Volume("/dev/vgtest/Name", "Name", 8388608, 0, 0, 0),
      Volume("/dev/vgtest/thinvol", "thinvol", 104857600, 0, 0, 0),
  };
  EXPECT_EQ(volumes, want);
  // One list command plus six df runs make seven. The pool has no path that df could be given.
  EXPECT_EQ(machine.env->Calls().size(), 7U) << "the list and a df for every volume but the pool";
  const std::string log = machine.log->Text();
  EXPECT_NE(log.find(" ERROR  Unable to fetch Data Unable to execute df command while getting the storage data for "
                     "logical volume : /dev/vgtest/mysql ; error df: /dev/vgtest/mysql: No such file or directory\n"),
            std::string::npos)
      << log;
  // A device that does not match is a normal state and is not logged; only mysql may leave a
  // trace. The search is for the bare word, so a message that contains "Name" or "pool" for
  // another reason fails here too.
  for (const char* quiet : {"swap", "LogVol00", "appdata", "Name", "thinvol", "pool"}) {
    EXPECT_EQ(log.find(quiet), std::string::npos) << quiet << "\n" << log;
  }
}

TEST(LogicalVolumeCollector, ListCommandMissingFailingOrSilent) {
  struct Case {
    std::string name;
    // False leaves the command unregistered, so it cannot start. That differs from a registered
    // empty answer, which is a successful run without output.
    bool canned;
    std::string output;
    Error err;
    std::string wantErr;  // prefix; empty for none
  };
  const Case cases[] = {
      {"missing", false, "", nullptr, "Error while fetching the logical volume info ; error start lvdisplay --units b"},
      {"failing", true, "", MakeError("  No volume groups found\n"),
       "Error while fetching the logical volume info ; error   No volume groups found\n"},
      {"silent", true, "", nullptr, ""},
  };
  for (const auto& c : cases) {
    FakeMachine machine("logicalvolume");
    // Registering an empty answer for the "missing" case as well would turn it into the "silent"
    // one.
    if (c.canned) {
      machine.env->SetBash(std::string(kVolumeListCommand), c.output, c.err);
    }
    auto [volumes, err] = Info(*machine.context);
    EXPECT_TRUE(volumes.empty()) << c.name;
    // Each string starts with an empty prefix, so for "silent" the first half proves nothing and
    // the IsNil comparison does the work. For the other two cases the error must be set and begin
    // with the given text.
    EXPECT_TRUE(err.Text().starts_with(c.wantErr) && err.IsNil() == c.wantErr.empty()) << c.name << ": " << err.Text();
    // The list command is the only call: with no volumes there is nothing to run df for.
    EXPECT_EQ(machine.env->Calls().size(), 1U) << c.name;
    const bool loggedEmpty = machine.log->Text().find(
                                 " INFO   Logical-Volume : Command lvdisplay returned empty data , Logical volume not "
                                 "configured on the system.\n") != std::string::npos;
    // An empty list is logged as information and is no error. The two failures are returned to the
    // caller and must not claim that no volumes are configured.
    EXPECT_EQ(loggedEmpty, c.name == "silent") << c.name << "\n" << machine.log->Text();
  }
}

TEST(LogicalVolumeCollector, DfMissingFailingOrSilent) {
  // Shared by the three blocks below. Each block builds its own machine, so answers and log lines
  // do not carry over from one to the next.
  const std::string list =
      "  --- Logical volume ---\n  LV Path /dev/vg0/root\n  LV Name root\n  LV Size 1000 B\n"
      "  --- Logical volume ---\n  LV Path /dev/vg0/home\n  LV Name home\n  LV Size 2000 B\n";
  const std::string error =
      " ERROR  Unable to fetch Data Unable to execute df command while getting the storage data "
      "for logical volume : ";
  {
    FakeMachine machine("logicalvolume");
    machine.env->SetBash(std::string(kVolumeListCommand), list);
    // Only root gets an answer, so the df for home cannot start. Root keeps 10, 2 and 8, and home
    // is still reported with its capacity of 2000.
    CanDf(machine, "/dev/vg0/root", "/dev/mapper/vg0-root ext4 10 2 8 20% /");
    auto [volumes, err] = Info(*machine.context);
    EXPECT_FALSE(err) << "one failing df costs only its volume's figures: " << err.Text();
    EXPECT_EQ(volumes, (std::vector<AssetLogicalVolume>{Volume("/dev/vg0/root", "root", 1000, 10, 2, 8),
                                                        Volume("/dev/vg0/home", "home", 2000, 0, 0, 0)}));
    EXPECT_NE(machine.log->Text().find(error + "/dev/vg0/home ; error start df -T /dev/vg0/home"), std::string::npos)
        << machine.log->Text();
  }
  {
    FakeMachine machine("logicalvolume");
    machine.env->SetBash(std::string(kVolumeListCommand), list);
    // Now the first volume fails instead of the last, which shows that the loop goes on after an
    // error.
    machine.env->SetCommand("df", {"-T", "/dev/vg0/root"}, "", MakeError("df: /dev/vg0/root: Permission denied\n"));
    // The device appears here as the plain path rather than under /dev/mapper. Both spellings must
    // count as the volume.
    CanDf(machine, "/dev/vg0/home", "/dev/vg0/home ext4 10 2 8 20% /home");
    auto [volumes, err] = Info(*machine.context);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(volumes, (std::vector<AssetLogicalVolume>{Volume("/dev/vg0/root", "root", 1000, 0, 0, 0),
                                                        Volume("/dev/vg0/home", "home", 2000, 10, 2, 8)}));
    EXPECT_NE(machine.log->Text().find(error + "/dev/vg0/root ; error df: /dev/vg0/root: Permission denied\n"),
              std::string::npos)
        << machine.log->Text();
  }
  {
    FakeMachine machine("logicalvolume");
    machine.env->SetBash(std::string(kVolumeListCommand), list);
    // Empty output and a lone header both come from a df that succeeded. Neither holds a data row,
    // so both end in the message about missing fields, not in the one about a failed command.
    machine.env->SetCommand("df", {"-T", "/dev/vg0/root"}, "");
    machine.env->SetCommand("df", {"-T", "/dev/vg0/home"}, kDfHeader);
    auto [volumes, err] = Info(*machine.context);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(volumes, (std::vector<AssetLogicalVolume>{Volume("/dev/vg0/root", "root", 1000, 0, 0, 0),
                                                        Volume("/dev/vg0/home", "home", 2000, 0, 0, 0)}));
    const std::string log = machine.log->Text();
    for (const char* path : {"/dev/vg0/root", "/dev/vg0/home"}) {
      EXPECT_NE(log.find(std::string("did not returned the required data fields for the volume : ") + path + " \n"),
                std::string::npos)
          << log;
    }
  }
}

}  // namespace
}  // namespace plugin::dal::logicalvolume
