#include "dal/logicalvolume/LogicalVolumeDal.h"

#include <gtest/gtest.h>

#include "common/env/Env.h"
#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"

namespace plugin::dal::logicalvolume {
namespace {

using resourceModel::asset::AssetLogicalVolume;
using testsupport::FakeMachine;

constexpr const char* kDfHeader = "Filesystem     Type 1K-blocks     Used Available Use% Mounted on\n";
constexpr const char* kFirstPath = "/dev/vgp01app/lvsapp01ap01-old";
constexpr const char* kSecondPath = "/dev/vgp01app/lvsapp01ap02";

// What the volume list command prints on a machine whose lvdisplay prints
// `fixture`: the command's own grep and sed run over the capture.
std::string ListOutputFor(const std::string& fixture) {
  const std::string command(kVolumeListCommand);
  const std::string program = "lvdisplay --units b";
  EXPECT_TRUE(command.starts_with(program));
  plugin::env::envImpl shell(plugin::env::GetFileSystem());
  auto [output, err] = shell.ExecuteBash("cat '" + testsupport::Fixture("logicalvolume/" + fixture) + "'" +
                                         command.substr(program.size()));
  EXPECT_FALSE(err) << err.Text();
  return output;
}

void CanDf(FakeMachine& machine, const std::string& path, const std::string& line) {
  machine.env->SetCommand("df", {"-T", path}, kDfHeader + line + "\n");
}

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

TEST(LogicalVolumeList, ThreeLinesPerVolumeWithoutBlanks) {
  struct Case {
    std::string name;
    std::string output;
    VolumeList want;
  };
  const Case cases[] = {
      {"two volumes",
       "/dev/vg0/root\nroot\n1000\n/dev/vg0/home\nhome\n2000",
       {{{"/dev/vg0/root", "root", "1000"}, {"/dev/vg0/home", "home", "2000"}}, 0}},
      {"blanks inside values", "/dev/vg 0/my root\nmy root\n1 000", {{{"/dev/vg0/myroot", "myroot", "1000"}}, 0}},
      {"one line of a second volume",
       "/dev/vg0/root\nroot\n1000\n/dev/vg0/home",
       {{{"/dev/vg0/root", "root", "1000"}}, 1}},
      {"two lines of a second volume",
       "/dev/vg0/root\nroot\n1000\n/dev/vg0/home\nhome",
       {{{"/dev/vg0/root", "root", "1000"}}, 2}},
      {"fewer lines than one volume", "/dev/vg0/root\nroot", {{}, 2}},
      {"an empty line keeps its place", "/dev/vg0/root\n\n1000", {{{"/dev/vg0/root", "", "1000"}}, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseVolumeList(c.output), c.want) << c.name;
  }
}

TEST(LogicalVolumeList, TheCommandsPipelineOverRealLvdisplayOutput) {
  EXPECT_EQ(ListOutputFor("rhel-clustered-vg-units-b.txt"),
            "/dev/vgp01app/lvsapp01ap01-old\nlvsapp01ap01-old\n68719476736\n"
            "/dev/vgp01app/lvsapp01ap02\nlvsapp01ap02\n68719476736");
  EXPECT_EQ(ListOutputFor("rhel-clustered-vg-with-debug-lines.txt"),
            "/dev/vgp01app/lvsapp01ap01-old\nlvsapp01ap01-old\n64.00 GiB\n"
            "/dev/vgp01app/lvsapp01ap02\nlvsapp01ap02\n64.00 GiB");
}

TEST(LogicalVolumeDf, FieldsAfterTheHeaderLine) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"one line",
       std::string(kDfHeader) + "/dev/mapper/vg0-root ext4 1000 200 800 20% /\n",
       {"/dev/mapper/vg0-root", "ext4", "1000", "200", "800", "20%", "/"}},
      {"a long device name on a line of its own",
       std::string(kDfHeader) + "/dev/mapper/vg0-long\n   xfs 10 2 8 20% /srv",
       {"/dev/mapper/vg0-long", "xfs", "10", "2", "8", "20%", "/srv"}},
      {"tabs and carriage returns", std::string(kDfHeader) + "a\tb  c\r\nd", {"a", "b", "c", "d"}},
      {"header only", kDfHeader, {}},
      {"one line without a line end", "/dev/sda1 ext4 1 2 3 4% /", {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DfFields(c.output), c.want) << c.name;
  }
}

TEST(LogicalVolumeDf, FiveFieldsOrUnparsableNumbersKeepZero) {
  FakeMachine machine("logicalvolume");
  AssetLogicalVolume five = Volume("/dev/vg0/a", "a", 0, 0, 0, 0);
  const std::vector<std::string_view> fiveFields = {"/dev/mapper/vg0-a", "ext4", "10", "2", "8"};
  parseDfOutput(*machine.context->Log, fiveFields, five);
  EXPECT_EQ(five, Volume("/dev/vg0/a", "a", 0, 0, 0, 0));
  EXPECT_NE(machine.log->Text().find(
                "Logical-Volume : Command df did not returned the required data fields for the volume : /dev/vg0/a \n"),
            std::string::npos)
      << machine.log->Text();

  AssetLogicalVolume bad = Volume("/dev/vg0/b", "b", 0, 0, 0, 0);
  const std::vector<std::string_view> badFields = {"/dev/mapper/vg0-b", "ext4", "10", "x", "-", "0%", "/b"};
  parseDfOutput(*machine.context->Log, badFields, bad);
  EXPECT_EQ(bad, Volume("/dev/vg0/b", "b", 0, 10, 0, 0));
  const std::string log = machine.log->Text();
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
  machine.env->SetBash(std::string(kVolumeListCommand), ListOutputFor("rhel-clustered-vg-units-b.txt"));
  CanDf(machine, kFirstPath, "/dev/mapper/vgp01app-lvsapp01ap01--old xfs 67076096 32928 67043168 1% /app/old");
  CanDf(machine, kSecondPath, "/dev/mapper/vgp01app-lvsapp01ap02 xfs 67076096 4122360 62953736 7% /app");

  auto [volumes, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  const std::vector<AssetLogicalVolume> want = {
      Volume(kFirstPath, "lvsapp01ap01-old", 68719476736, 67076096, 32928, 67043168),
      Volume(kSecondPath, "lvsapp01ap02", 68719476736, 67076096, 4122360, 62953736),
  };
  EXPECT_EQ(volumes, want);
  EXPECT_EQ(machine.env->Calls(),
            (std::vector<std::string>{std::string(kVolumeListCommand), std::string("df -T ") + kFirstPath,
                                      std::string("df -T ") + kSecondPath}));
  EXPECT_EQ(machine.log->Text(), "");
}

TEST(LogicalVolumeCollector, SizesNotInBytesAreLoggedAndKeepZero) {
  FakeMachine machine("logicalvolume");
  machine.env->SetBash(std::string(kVolumeListCommand), ListOutputFor("rhel-clustered-vg-with-debug-lines.txt"));
  // Not mounted: df reports the file system holding the device node.
  CanDf(machine, kFirstPath, "udev devtmpfs 4046452 0 4046452 0% /dev");
  CanDf(machine, kSecondPath, "udev devtmpfs 4046452 0 4046452 0% /dev");

  auto [volumes, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  const std::vector<AssetLogicalVolume> want = {
      Volume(kFirstPath, "lvsapp01ap01-old", 0, 4046452, 0, 4046452),
      Volume(kSecondPath, "lvsapp01ap02", 0, 4046452, 0, 4046452),
  };
  EXPECT_EQ(volumes, want);
  const std::string log = machine.log->Text();
  for (const char* path : {kFirstPath, kSecondPath}) {
    EXPECT_NE(log.find(std::string(" ERROR  Unable to fetch Data Logical-Volume : Error while parsing Capacity for "
                                   "logical volume : ") +
                       path + " \n"),
              std::string::npos)
        << log;
  }
}

TEST(LogicalVolumeCollector, AnIncompleteLastVolumeIsLeftOut) {
  FakeMachine machine("logicalvolume");
  machine.env->SetBash(std::string(kVolumeListCommand), "/dev/vg0/root\nroot\n1000\n/dev/vg0/home\nhome");
  CanDf(machine, "/dev/vg0/root", "/dev/mapper/vg0-root ext4 10 2 8 20% /");

  auto [volumes, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(volumes, (std::vector<AssetLogicalVolume>{Volume("/dev/vg0/root", "root", 1000, 10, 2, 8)}));
  EXPECT_EQ(machine.env->Calls().size(), 2U) << "no df for the incomplete volume";
  EXPECT_NE(machine.log->Text().find(
                " INFO   Logical-Volume : lvdisplay output ends with 2 of the 3 lines of a volume; that volume is left "
                "out\n"),
            std::string::npos)
      << machine.log->Text();
}

TEST(LogicalVolumeCollector, ListCommandMissingFailingOrSilent) {
  struct Case {
    std::string name;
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
    if (c.canned) {
      machine.env->SetBash(std::string(kVolumeListCommand), c.output, c.err);
    }
    auto [volumes, err] = Info(*machine.context);
    EXPECT_TRUE(volumes.empty()) << c.name;
    EXPECT_TRUE(err.Text().starts_with(c.wantErr) && err.IsNil() == c.wantErr.empty()) << c.name << ": " << err.Text();
    EXPECT_EQ(machine.env->Calls().size(), 1U) << c.name;
    const bool loggedEmpty = machine.log->Text().find(
                                 " INFO   Logical-Volume : Command lvdisplay returned empty data , Logical volume not "
                                 "configured on the system.\n") != std::string::npos;
    EXPECT_EQ(loggedEmpty, c.name == "silent") << c.name << "\n" << machine.log->Text();
  }
}

TEST(LogicalVolumeCollector, DfMissingFailingOrSilent) {
  const std::string list = "/dev/vg0/root\nroot\n1000\n/dev/vg0/home\nhome\n2000";
  {
    FakeMachine machine("logicalvolume");
    machine.env->SetBash(std::string(kVolumeListCommand), list);
    CanDf(machine, "/dev/vg0/root", "/dev/mapper/vg0-root ext4 10 2 8 20% /");
    auto [volumes, err] = Info(*machine.context);
    EXPECT_TRUE(volumes.empty()) << "the volumes read before are dropped";
    EXPECT_TRUE(
        err.Text().starts_with("Unable to execute df command while getting the storage data for logical "
                               "volume : /dev/vg0/home ; error start df -T /dev/vg0/home"))
        << err.Text();
  }
  {
    FakeMachine machine("logicalvolume");
    machine.env->SetBash(std::string(kVolumeListCommand), list);
    machine.env->SetCommand("df", {"-T", "/dev/vg0/root"}, "", MakeError("df: /dev/vg0/root: Permission denied\n"));
    auto [volumes, err] = Info(*machine.context);
    EXPECT_TRUE(volumes.empty());
    EXPECT_EQ(err.Text(),
              "Unable to execute df command while getting the storage data for logical volume : /dev/vg0/root ; error "
              "df: /dev/vg0/root: Permission denied\n");
  }
  {
    FakeMachine machine("logicalvolume");
    machine.env->SetBash(std::string(kVolumeListCommand), list);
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
