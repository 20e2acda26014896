/*
 * Runs the disk collectors mostly against fixture machines and compares their whole results. Info
 * takes the disks from the block-device listing, then adds partition-table names and sizes,
 * descriptions from the hardware lister and figures from df; when the listing holds no reportable
 * disk it uses /proc/partitions instead. Optical and floppy drives go through
 * GetPhysicalDrivesInfo. The expected workstation is built once and each failure case edits a
 * copy, so a case shows exactly what the loss of one source costs. Files and command answers have
 * to be in place before a collector is called.
 */
#include "dal/disk/DiskDal.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "dal/AssetDalImpl.h"
#include "dal/partition/DiskImage.h"
#include "support/FakeMachine.h"
#include "support/Process.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::disk {
namespace {

using asset::AssetDrive;
using asset::DrivePartition;
using asset::PhysicalDrive;
using testsupport::Fixture;

// A fixture machine copied into a temporary root, so that a test can add
// device images and files to it.
struct DiskMachine {
  // Declared first, so it is destroyed last: the environment is rooted in this folder and must not
  // outlive it within the machine.
  testsupport::TempDir dir;
  std::shared_ptr<testsupport::FakeEnv> env;
  std::shared_ptr<testsupport::LogCapture> log = std::make_shared<testsupport::LogCapture>();
  std::shared_ptr<core::MachineContext> context = std::make_shared<core::MachineContext>();

  // The fixture's content lands directly in the temporary root. Files and commands both come from
  // the same fake environment, so a collector that goes through the context sees one consistent
  // machine, and its messages end up in the captured log.
  explicit DiskMachine(const std::string& fixture) {
    std::filesystem::copy(Fixture(fixture), dir.Path(), std::filesystem::copy_options::recursive);
    env = std::make_shared<testsupport::FakeEnv>(dir.Path().string());
    context->Env = env;
    context->Files = env->Files();
    context->Parser = procParser::ParserFactory().GetParser();
    context->Log = testsupport::CapturingLog("disk", log);
  }
  [[nodiscard]] std::string Path(const std::string& relative) const { return dir.File(relative); }
  // Makes the parent folders first, so a test may write to a path such as sys/x/rev without
  // preparing sys/x.
  void Write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    testsupport::WriteFile(Path(relative), content);
  }
};

constexpr const char* kDfHeader = "Filesystem     Type     1K-blocks    Used Available Use% Mounted on\n";

// Gives one data line the shape of a complete df answer: header, line, closing line feed.
std::string DfOutput(const std::string& line) {
  return kDfHeader + line + "\n";
}

// The workstation fixture with the SATA disk's table (swap, an extended
// partition with two logical Linux partitions) and every df answer.
struct Workstation : DiskMachine {
  Workstation() : DiskMachine("disk/workstation") {
    using testsupport::BootRecord;
    std::filesystem::create_directories(Path("dev"));
    // The image has to exist before WriteSector, because opening a stream for both reading and
    // writing does not create a file.
    testsupport::WriteFile(Path("dev/sda"), "");
    // Each entry is type, start and length in sectors. The extended partition starts at 4198400
    // and holds a chain of two records. In the first, sda5 starts 2048 after that record, at
    // 4200448, and the link of 20971520 counts from the extended start, so the second record is at
    // 4198400 + 20971520 = 25169920.
    WriteSector(0, BootRecord({{0x82, 2048, 4194304}, {0x05, 4198400, 58716160}}));
    WriteSector(4198400, BootRecord({{0x83, 2048, 20969472}, {0x05, 20971520, 37744640}}));
    WriteSector(25169920, BootRecord({{0x83, 2048, 37742592}}));

    // For a node that is not mounted, df describes the file system that holds the node, here /dev.
    // The collector must not take these figures for the partition's own.
    const std::string devtmpfs = DfOutput("udev           devtmpfs   8123456       0   8123456   0% /dev");
    SetDf("sda1", devtmpfs);
    SetDf("sda2", devtmpfs);
    SetDf("sda5", DfOutput("/dev/sda5      ext4      10255636 6216544   3498476  65% /"));
    SetDf("sda6", DfOutput("/dev/sda6      ext4      18446568 9223284   8265852  53% /srv/media files"));
    SetDf("sdb1", DfOutput("/dev/sdb1      vfat       7812864    1024   7811840   1% /media/usb"));
    SetDf("nvme0n1p1", DfOutput("/dev/nvme0n1p1 vfat        523248    6220    517028   2% /boot/efi"));
    SetDf("nvme0n1p2", DfOutput("/dev/nvme0n1p2 ext4     491134192  123456 466000000   1% /data"));
    SetDf("vda1", devtmpfs);
  }
  void WriteSector(std::uint64_t sector, const std::vector<std::uint8_t>& bytes) const {
    // Opening with in as well as out keeps the sectors written earlier; out alone would empty the
    // image.
    std::fstream file(Path("dev/sda"), std::ios::binary | std::ios::in | std::ios::out);
    // The last record lies at byte 25169920 * 512 = 12886999040, beyond 32 bits, so the product is
    // taken in 64 bits. Seeking past the end leaves a gap that reads as zeros.
    file.seekp(static_cast<std::streamoff>(sector * 512));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The arguments must equal the collector's own df call word for word. A later call for the same
  // partition replaces the earlier answer, which is how the failure cases override the
  // constructor's.
  void SetDf(const std::string& partition, std::string output, Error err = nullptr) const {
    env->SetCommand("df", {"-T", "/dev/" + partition}, std::move(output), std::move(err));
  }
  void SetLister() const {
    // This run is limited to two classes and is what the drive collector starts by itself. The
    // full listing below answers with the same text under other arguments, so the recorded calls
    // tell which of the two ran.
    env->SetCommand("lshw", {"-c", "disk,volume", "-quiet", "-xml"},
                    testsupport::ReadFile(Fixture("disk/workstation-lshw.xml")));
  }
  // The full listing, as a full inventory runs it: the disk nodes in a list,
  // as older listers print it.
  void SetFullListing() const {
    env->SetCommand("lshw", {"-xml", "-quiet"}, testsupport::ReadFile(Fixture("disk/workstation-lshw.xml")));
  }
};

// The size is in bytes, but the last three arguments are df's 1K-block numbers exactly as printed,
// without scaling. The defaults describe a partition that is not mounted.
DrivePartition Part(std::string name, std::string description, std::int64_t size, std::string label = "",
                    std::string fileSystem = "", std::int64_t dfSize = 0, std::int64_t used = 0,
                    std::int64_t free = 0) {
  DrivePartition p;
  p.Name = std::move(name);
  p.Label = std::move(label);
  p.FileSystem = std::move(fileSystem);
  p.Description = std::move(description);
  p.SizeBytes = size;
  p.DFSize = dfSize;
  p.UsedSpaceBytes = used;
  p.FreeSpaceBytes = free;
  return p;
}

// Takes the partition names and their number from the parts, so an expected drive cannot
// contradict its own partition data.
AssetDrive Drive(std::string name, std::int64_t size, std::string media, std::string interface, std::string vendor,
                 std::string product, std::string serial, std::string version, std::vector<DrivePartition> parts) {
  AssetDrive d;
  d.LogicalName = std::move(name);
  d.SizeBytes = size;
  d.MediaType = std::move(media);
  d.InterfaceType = std::move(interface);
  d.Manufacturer = std::move(vendor);
  d.Product = std::move(product);
  d.SerialNumber = std::move(serial);
  d.Version = std::move(version);
  for (const auto& p : parts) {
    d.Partitions.push_back(p.Name);
  }
  // Has to be read before the next line moves the parts away.
  d.NumberOfPartitions = static_cast<std::int32_t>(parts.size());
  d.PartitionData = std::move(parts);
  return d;
}

// Clears only what df supplies. The label and the file system stay, since they come from the
// listing and survive a failed df.
void NoFigures(DrivePartition& p) {
  p.DFSize = p.UsedSpaceBytes = p.FreeSpaceBytes = 0;
}

// What the workstation's three reported disks look like with the lister
// answering.
std::vector<AssetDrive> WorkstationDrives() {
  // A 64-bit factor, because 30 GiB is 32212254720 bytes and would overflow an int.
  const std::int64_t gib = 1024LL * 1024 * 1024;
  // In order of name, which the failure cases rely on: index 0 is nvme0n1, 1 is sda, 2 is sdb and
  // 3 is vda. The size of sda2 is the partition table's 58716160 sectors, not the two sectors that
  // the listing gives for an extended partition.
  return {
      Drive("nvme0n1", 512110190592, "SSD", "NVMe", "unknown", "SAMSUNG EHFTF55LURSY-000Y9", "S252B6CU1HG3M1", "",
            {Part("nvme0n1p1", "", gib / 2, "/boot/efi", "vfat", 523248, 6220, 517028),
             Part("nvme0n1p2", "", 511572271104, "/data", "ext4", 491134192, 123456, 466000000)}),
      Drive("sda", 30 * gib, "HDD", "SCSI", "ATA", "TOSHIBA_KSDB4U86", "2160A0D5FVGG", "0102",
            {Part("sda1", "Linux swap / So", 2 * gib), Part("sda2", "Extended", 58716160LL * 512),
             Part("sda5", "Linux", 20969472LL * 512, "/", "ext4", 10255636, 6216544, 3498476),
             Part("sda6", "Linux", 37742592LL * 512, "/srv/media files", "ext4", 18446568, 9223284, 8265852)}),
      Drive("sdb", 15633408LL * 512, "SSD", "SCSI", "Generic", "unknown", "unknown", "1.00",
            {Part("sdb1", "Windows FAT volume", 15631360LL * 512, "/media/usb", "vfat", 7812864, 1024, 7811840)}),
      Drive("vda", 20 * gib, "HDD", "virtio", "unknown", "unknown", "unknown", "",
            {Part("vda1", "", 41940992LL * 512)}),
  };
}

TEST(BlockDeviceListing, NameFilterDriveTypesControllersAndMounts) {
  testsupport::FakeMachine machine("disk/workstation");
  auto [disks, err] = ListBlockDevices(*machine.context->Files);
  ASSERT_FALSE(err);
  // Takes the disk size in sectors of 512 bytes, so 2880 becomes the 1474560 bytes of fd0.
  const auto disk = [](std::string name, std::uint64_t sectors, DriveType type, StorageController controller,
                       std::string vendor, std::string model, std::string serial,
                       std::vector<BlockPartition> partitions) {
    return BlockDisk{std::move(name),   sectors * 512,        type, controller, std::move(vendor), std::move(model),
                     std::move(serial), std::move(partitions)};
  };
  const std::string u(kUnknown);
  // The listing is wider than the drive report: it keeps floppy and optical drives, even sr1 with
  // a size of 0, and leaves the choice to the collectors. Missing vendor, model or serial values
  // become the unknown text, while a partition that is not mounted has an empty mount point and
  // file system.
  const std::vector<BlockDisk> want = {
      disk("fd0", 2880, DriveType::FDD, StorageController::Unknown, u, u, u, {}),
      disk("nvme0n1", 1000215216, DriveType::SSD, StorageController::NVMe, u, "SAMSUNG EHFTF55LURSY-000Y9",
           "S252B6CU1HG3M1",
           {{"nvme0n1p1", 1048576ULL * 512, "/boot/efi", "vfat"}, {"nvme0n1p2", 999164592ULL * 512, "/data", "ext4"}}),
      disk("sda", 62914560, DriveType::HDD, StorageController::SCSI, "ATA", "TOSHIBA_KSDB4U86", "2160A0D5FVGG",
           {{"sda1", 4194304ULL * 512, "", ""},
            {"sda2", 1024, "", ""},
            {"sda5", 20969472ULL * 512, "/", "ext4"},
            {"sda6", 37742592ULL * 512, "/srv/media files", "ext4"}}),
      disk("sdb", 15633408, DriveType::SSD, StorageController::SCSI, "Generic", u, u,
           {{"sdb1", 15631360ULL * 512, "/media/usb", "vfat"}}),
      disk("sr0", 2097152, DriveType::ODD, StorageController::SCSI, u, "Virtual_CDROM0", "AAAABBBBCCCC1", {}),
      disk("sr1", 0, DriveType::ODD, StorageController::SCSI, "HL-DT-ST", u, u, {}),
      disk("sr2", 8388608, DriveType::ODD, StorageController::SCSI, "HL-DT-ST", "DVDRAM_GH24NSD1", "K8QC2M44527", {}),
      disk("vda", 41943040, DriveType::HDD, StorageController::Virtio, u, u, u, {{"vda1", 41940992ULL * 512, "", ""}}),
  };
  // Stops the test on a wrong count, since the loop below would otherwise index past the end.
  ASSERT_EQ(disks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(disks[i], want[i]) << want[i].Name;
  }

  testsupport::FakeMachine empty("disk/old-ide-hda-lvm");
  EXPECT_TRUE(ListBlockDevices(*empty.context->Files).err) << "no /sys/block";
}

TEST(BlockDeviceListing, NamesTheDriveCollectorsReport) {
  // Whole disks only. An NVMe name needs digits after the n, so nvme0n1 passes while the
  // controller nvme0 and the cut nvme0n do not; partitions and the eMMC boot and rpmb areas are
  // turned away as well.
  const std::pair<std::string_view, bool> listed[] = {
      {"sda", true},     {"hdc", true},      {"vdb", true},        {"sr0", true},           {"fd0", true},
      {"nvme0n1", true}, {"nvme12n3", true}, {"nvme0", false},     {"nvme0n1p1", false},    {"nvme0n", false},
      {"mmcblk0", true}, {"mmcblk12", true}, {"mmcblk0p1", false}, {"mmcblk0boot0", false}, {"mmcblk0rpmb", false},
      {"mmcblk", false}, {"xvda", false},    {"loop0", false},     {"dm-0", false},
  };
  for (const auto& [name, want] : listed) {
    EXPECT_EQ(IsListedDevice(name), want) << name;
  }
  // Narrower than the listing: sr0 and fd0 are listed but not reported as drives, because the
  // physical-drive collector handles them.
  for (const std::string_view name : {"sda", "hda", "nvme0n1", "vda", "mmcblk0"}) {
    EXPECT_TRUE(IsReportedDisk(name)) << name;
  }
  for (const std::string_view name : {"sr0", "fd0", "nvme0n1p1", "xvda", "mmcblk0p1", "mmcblk0boot1", "mmcblk1rpmb"}) {
    EXPECT_FALSE(IsReportedDisk(name)) << name;
  }
  // A boot area needs a number on both sides, as in mmcblk0boot1, so mmcblkboot0 and mmcblk0boot
  // both fail. An rpmb area needs only the number of its card.
  for (const std::string_view name : {"mmcblk0boot0", "mmcblk0boot1", "mmcblk10rpmb"}) {
    EXPECT_TRUE(IsEmmcHardwareArea(name)) << name;
  }
  for (const std::string_view name : {"mmcblk0", "mmcblk0p1", "mmcblkboot0", "mmcblk0boot", "mmcblk0bootx", "sda"}) {
    EXPECT_FALSE(IsEmmcHardwareArea(name)) << name;
  }
}

TEST(HardwareLister, DisksVolumesAndLogicalVolumesOfARealMachine) {
  auto [disks, err] = hardwareFromText(testsupport::ReadFile(Fixture("disk/lenovo-thinkpad-t430-french-locale.xml")));
  ASSERT_FALSE(err);
  // Sizes stay text, as the lister prints them. The logical partitions hang below the extended
  // volume sda2 and carry no size of their own.
  const std::vector<Disk> want = {
      {"ATA Disk",
       "TOSHIBA THNSNC12",
       "81PS10ECTMAZ",
       "128035676160",
       {{"Linux swap volume", "/dev/sda1", "8380510208", {}},
        {"Extended partition",
         "/dev/sda2",
         "119651374080",
         {{"Linux filesystem partition", "/dev/sda5"}, {"Linux filesystem partition", "/dev/sda6"}}}}},
  };
  EXPECT_EQ(disks, want) << "the optical drive's node is not a disk by its id";

  // The lookup takes a bare partition name and searches the volumes and also the logical volumes
  // inside them, where sda6 is found. A name without a match, or an empty one, gives an empty
  // description.
  EXPECT_EQ(GetVolumeDescription("sda1", disks), "Linux swap volume");
  EXPECT_EQ(GetVolumeDescription("sda6", disks), "Linux filesystem partition");
  EXPECT_EQ(GetVolumeDescription("sdb1", disks), "");
  EXPECT_EQ(GetVolumeDescription("sda", disks), "") << "the disk is no volume of its own";
  EXPECT_EQ(GetVolumeDescription("", disks), "");

  // sda1 is not /dev/sda10, wherever that comes; a bare name matches too.
  const std::vector<Disk> tens = {{"", "", "", "", {{"tenth", "/dev/sda10", "", {}}, {"first", "sda1", "", {}}}}};
  // The name must match in full after an optional /dev/ prefix. A prefix test would return the
  // sda10 entry, which comes first, and a suffix test would let da1 match sda1.
  EXPECT_EQ(GetVolumeDescription("sda1", tens), "first");
  EXPECT_EQ(GetVolumeDescription("da1", tens), "");

  // A document that ends inside an open element is an error, not an empty list of disks.
  EXPECT_TRUE(hardwareFromText("<list><node id='disk'>").err);
}

TEST(HardwareLister, DeeplyNestedTextDoesNotExhaustTheStack) {
  // The single letter sits below 300000 nested elements and must still become the product. A
  // reader that called itself once per level could run out of stack here.
  auto [disks, err] = hardwareFromText("<list><node id='disk'><product>" + testsupport::DeeplyNested(300000, "P") +
                                       "</product></node></list>");
  ASSERT_FALSE(err);
  ASSERT_EQ(disks.size(), 1U);
  EXPECT_EQ(disks[0].Product, "P");
}

TEST(HardwareLister, RunWithoutAShellAndFailing) {
  testsupport::FakeMachine machine("disk/workstation");
  // No answer is set yet, so the lister counts as not installed. The attempt is still recorded,
  // and the next check shows the program being started directly with its arguments, without a
  // shell around it.
  EXPECT_TRUE(GetDisk(*machine.context).err) << "not installed";
  EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{"lshw -c disk,volume -quiet -xml"});
  // A failed run hands its own error text on unchanged.
  machine.env->SetCommand("lshw", {"-c", "disk,volume", "-quiet", "-xml"}, "", MakeError("exit status 1"));
  EXPECT_EQ(GetDisk(*machine.context).err.Text(), "exit status 1");
  machine.env->SetCommand("lshw", {"-c", "disk,volume", "-quiet", "-xml"},
                          testsupport::ReadFile(Fixture("disk/workstation-lshw.xml")));
  auto [disks, err] = GetDisk(*machine.context);
  EXPECT_FALSE(err);
  ASSERT_EQ(disks.size(), 2U) << "the NVMe namespace node is not selected";
  EXPECT_EQ(disks[1].Volumes.at(0).LogicalName, "/dev/sdb1") << "only the first logical name";
}

TEST(SysfsValues, StartSectorsAndVersions) {
  DiskMachine machine("disk/workstation");
  // An empty file, a blank line and a word that is no number are three different failures with a
  // message each; a file that cannot be read is a fourth.
  machine.Write("sys/x/empty", "");
  machine.Write("sys/x/blank", "\n");
  machine.Write("sys/x/word", "abc\n");
  machine.Write("sys/x/rev", " 1.0 \n\n");
  const core::MachineContext& ctx = *machine.context;

  // Equals the position computed from the disk image: extended start 4198400 plus 2048. That
  // agreement is what lets a partition be matched to its table entry.
  EXPECT_EQ(getStartSectorOfPartition(ctx, "/sys/block/sda/sda5/start").value, 4200448U);
  EXPECT_EQ(getStartSectorOfPartition(ctx, "/sys/x/empty").err.Text(), "No data in file");
  EXPECT_EQ(getStartSectorOfPartition(ctx, "/sys/x/blank").err.Text(), "No Value found");
  EXPECT_EQ(getStartSectorOfPartition(ctx, "/sys/x/word").err.Text(), "parsing \"abc\": invalid syntax");
  EXPECT_TRUE(getStartSectorOfPartition(ctx, "/sys/x/missing").err);

  EXPECT_EQ(GetDiskVersion(ctx, "/sys/block/sda/device/rev"), "0102");
  // Only the line end goes; the blanks around the version stay. A missing file gives an empty
  // version and no error, as a disk need not have one.
  EXPECT_EQ(GetDiskVersion(ctx, "/sys/x/rev"), " 1.0 ");
  EXPECT_EQ(GetDiskVersion(ctx, "/sys/x/missing"), "");
}

TEST(DriveCollector, WorkstationDrivesWithTablesListerAndDf) {
  Workstation machine;
  machine.SetLister();
  auto [drives, err] = Info(*machine.context);
  EXPECT_FALSE(err);
  const auto want = WorkstationDrives();
  ASSERT_EQ(drives.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(drives[i], want[i]) << want[i].LogicalName;
  }
  // An undisturbed run writes no message, so a new log line in the ordinary path fails here.
  EXPECT_EQ(machine.log->Text(), "");
  // Guards against new external commands: a drive run may start only the lister and df for a
  // device node.
  for (const std::string& call : machine.env->Calls()) {
    EXPECT_TRUE(call.starts_with("lshw ") || call.starts_with("df -T /dev/")) << call;
  }
}

TEST(DriveCollector, FailurePathsOfTheSources) {
  // The change prepares the machine before the run, and the expectation edits a copy of the full
  // workstation answer. An empty list of messages is a check too: nothing at all may be logged.
  struct Case {
    std::string name;
    std::function<void(Workstation&)> change;
    std::function<void(std::vector<AssetDrive>&)> expect;  // from the full answer
    std::string error;
    std::vector<std::string> logged;
  };
  const std::string kIgnore = "\x01";
  const Case cases[] = {
      {"lister missing: the table still names the SATA disk's partitions",
       [](Workstation&) {},
       [](std::vector<AssetDrive>& d) { d[2].PartitionData[0].Description = ""; },
       "",
       {}},
      {"table unreadable: descriptions from the lister, the extended partition keeps the listed size",
       [](Workstation& m) {
         m.SetLister();
         std::filesystem::remove(m.Path("dev/sda"));
       },
       [](std::vector<AssetDrive>& d) {
         // Without the table, the names have to come from the lister, which has a text for sda1
         // but none for the other three partitions of this disk.
         for (auto& p : d[1].PartitionData) {
           p.Description = p.Name == "sda1" ? "Linux swap volume" : "";
         }
         // The listing gives an extended partition two sectors, 2 * 512 bytes; its real length
         // stands only in the table.
         d[1].PartitionData[1].SizeBytes = 1024;
       },
       "",
       {}},
      {"an extended partition of type 0x0F is named but not followed",
       [](Workstation& m) {
         m.SetLister();
         // Replaces sector 0 alone. The records inside the extended partition are still on the
         // image, so the missing names of sda5 and sda6 show that the chain was not followed, not
         // that it was gone.
         m.WriteSector(0, testsupport::BootRecord({{0x82, 2048, 4194304}, {0x0F, 4198400, 58716160}}));
       },
       [](std::vector<AssetDrive>& d) {
         d[1].PartitionData[1].Description = "W95 Etendu (LBA";
         d[1].PartitionData[1].SizeBytes = 1024;
         d[1].PartitionData[2].Description = "";
         d[1].PartitionData[3].Description = "";
       },
       "",
       {}},
      {"start sector unreadable: the lister's description",
       [](Workstation& m) {
         m.SetLister();
         // The start sector ties a partition to its table entry. Without it the lister is asked
         // instead, which knows sda1 but not sda5; sda6 keeps its start file and therefore its
         // table name.
         std::filesystem::remove(m.Path("sys/block/sda/sda1/start"));
         std::filesystem::remove(m.Path("sys/block/sda/sda5/start"));
       },
       [](std::vector<AssetDrive>& d) {
         d[1].PartitionData[0].Description = "Linux swap volume";
         d[1].PartitionData[2].Description = "";
       },
       "",
       {}},
      {"df fields that are not numbers are logged and left 0",
       [](Workstation& m) {
         m.SetLister();
         // Each figure is parsed separately: the used space between the two bad words is a number
         // and is kept, while the other two become 0 with one message each.
         m.SetDf("sda5", DfOutput("/dev/sda5 ext4 lots 6216544 none 65% /"));
       },
       [](std::vector<AssetDrive>& d) {
         d[1].PartitionData[2].DFSize = 0;
         d[1].PartitionData[2].FreeSpaceBytes = 0;
       },
       "",
       {"Unable to Parse Data DISK-INFO : Error while parsing DFSize for the drive partion : sda5 ",
        "Unable to Parse Data DISK-INFO : Error while parsing Free Space for the drive partion : sda5 "}},
      {"a short df line or a header alone gives zeros without a message",
       [](Workstation& m) {
         m.SetLister();
         // Size and used are present here, but a line cut before Available counts as a whole as no
         // answer, so all three figures are 0.
         m.SetDf("sda5", DfOutput("/dev/sda5 ext4 10255636 6216544"));
         m.SetDf("sda6", kDfHeader);
       },
       [](std::vector<AssetDrive>& d) {
         NoFigures(d[1].PartitionData[2]);
         NoFigures(d[1].PartitionData[3]);
       },
       "",
       {}},
      {"lister and df printing nothing: no lister descriptions, zero figures",
       [](Workstation& m) {
         // Empty output from a run that succeeded is treated like a lister that is not there: the
         // descriptions are lost, with no error and no message.
         m.env->SetCommand("lshw", {"-c", "disk,volume", "-quiet", "-xml"}, "");
         m.SetDf("sda6", "");
       },
       [](std::vector<AssetDrive>& d) {
         d[2].PartitionData[0].Description = "";
         NoFigures(d[1].PartitionData[3]);
       },
       "",
       {}},
      {"df missing costs that partition its figures, and nothing else",
       [](Workstation& m) {
         m.SetLister();
         // The failure stays with this partition. The run as a whole still succeeds, the other
         // partitions keep their figures, and the error text is repeated in the log.
         m.env->SetCommand("df", {"-T", "/dev/sda6"}, "", MakeError("exec: \"df\": executable file not found"));
       },
       [](std::vector<AssetDrive>& d) { NoFigures(d[1].PartitionData[3]); },
       "",
       {" ERROR  Unable to fetch Data DISK-INFO : Unable to execute df command while getting the storage data for "
        "drive partion : sda6 ; error exec: \"df\": executable file not found"}},
      {"df failing for a partition without a device node",
       [](Workstation& m) {
         m.SetLister();
         // The line feed that ends df's message is part of the error text and reaches the log as
         // it is.
         m.SetDf("nvme0n1p1", "", MakeError("df: /dev/nvme0n1p1: No such file or directory\n"));
       },
       [](std::vector<AssetDrive>& d) { NoFigures(d[0].PartitionData[0]); },
       "",
       {" ERROR  Unable to fetch Data DISK-INFO : Unable to execute df command while getting the storage data for "
        "drive partion : nvme0n1p1 ; error df: /dev/nvme0n1p1: No such file or directory\n"}},
      {"figures of another device's file system are not the partition's",
       [](Workstation& m) {
         m.SetLister();
         // Asked about sda5, df answers with the line of sda6. These are plausible numbers, so
         // only a comparison of the device name can keep them out of the result.
         m.SetDf("sda5", DfOutput("/dev/sda6 ext4 18446568 9223284 8265852 53% /srv"));
       },
       [](std::vector<AssetDrive>& d) { NoFigures(d[1].PartitionData[2]); },
       "",
       {}},
  };
  for (const auto& c : cases) {
    // A new machine for each case, so that removed files and replaced answers do not reach the
    // next one.
    Workstation machine;
    c.change(machine);
    auto [drives, err] = Info(*machine.context);
    EXPECT_EQ(err.Text(), c.error) << c.name;
    if (c.expect) {
      auto want = WorkstationDrives();
      c.expect(want);
      // Compares the complete list, which also catches a failure that spills over to a disk the
      // case does not mention.
      EXPECT_EQ(drives, want) << c.name;
    } else {
      EXPECT_TRUE(drives.empty()) << c.name;
    }
    const std::string log = machine.log->Text();
    for (const auto& line : c.logged) {
      // Looks for a part of the log, since a line may carry more text around the message.
      EXPECT_NE(log.find(line), std::string::npos) << c.name << "\n" << log;
    }
    if (c.logged.empty()) {
      EXPECT_EQ(log, "") << c.name;
    }
  }
}

TEST(DriveCollector, NoSysBlockIsAnError) {
  // This fixture does have a readable /proc/partitions, yet Info fails: the fallback is for a
  // listing that works but holds no reportable disk, not for one that cannot be read.
  testsupport::FakeMachine machine("disk/old-ide-hda-lvm");
  auto [drives, err] = Info(*machine.context);
  EXPECT_TRUE(drives.empty());
  EXPECT_NE(err.Text().find("/sys/block"), std::string::npos) << err.Text();
}

// This machine's own disks, as its block-device listing names them, are
// each reported with their size and interface (a virtio guest's vda
// included); without any, the drives are those of /proc/partitions.
TEST(DriveCollector, ThisMachineThroughItsOwnContext) {
  const auto local = core::LocalMachine();
  auto [listing, listErr] = ListBlockDevices(*local->Files);
  ASSERT_FALSE(listErr) << listErr.Text();
  auto [drives, err] = InfoWithContext(model::AssetContext{});
  std::vector<AssetDrive> reported;
  for (const BlockDisk& disk : listing) {
    if (IsReportedDisk(disk.Name)) {
      // Only the fields that the listing determines are filled in. Models, partitions and df
      // figures depend on the machine running the test and are not compared.
      AssetDrive want;
      want.LogicalName = disk.Name;
      want.SizeBytes = static_cast<std::int64_t>(disk.SizeBytes);
      want.InterfaceType = std::string(StorageControllerText(disk.Controller));
      reported.push_back(want);
    }
  }
  // On a machine without a reportable disk, for instance in a container, Info must give the same
  // drives and the same error as the fallback called directly.
  if (reported.empty()) {
    auto [want, wantErr] = getDiskInfo(*local);
    EXPECT_EQ(err.Text(), wantErr.Text());
    EXPECT_EQ(drives, want);
    return;
  }
  EXPECT_FALSE(err) << err.Text();
  // Both lists are expected in the same order, so they are compared index by index once their
  // lengths agree.
  ASSERT_EQ(drives.size(), reported.size());
  for (std::size_t i = 0; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].LogicalName, reported[i].LogicalName);
    EXPECT_EQ(drives[i].SizeBytes, reported[i].SizeBytes) << reported[i].LogicalName;
    EXPECT_GT(drives[i].SizeBytes, 0) << reported[i].LogicalName;
    EXPECT_EQ(drives[i].InterfaceType, reported[i].InterfaceType) << reported[i].LogicalName;
  }
}

// A KVM guest: a virtio disk with a mounted root and an unmounted swap
// partition, and a CD-ROM.
struct KvmGuest : DiskMachine {
  KvmGuest() : DiskMachine("disk/kvm-guest-vda") {
    std::filesystem::create_directories(Path("dev"));
    testsupport::WriteFile(Path("dev/vda"), "");
    std::fstream file(Path("dev/vda"), std::ios::binary | std::ios::in | std::ios::out);
    // Two primary partitions fit in the first sector, so no further record is needed. The second
    // begins where the first ends: 2048 + 39843840 = 39845888.
    const auto table = testsupport::BootRecord({{0x83, 2048, 39843840}, {0x82, 39845888, 2095104}});
    file.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    env->SetCommand("df", {"-T", "/dev/vda1"}, DfOutput("/dev/vda1      ext4      19480400 2219912  16248288  13% /"));
    env->SetCommand("df", {"-T", "/dev/vda2"},
                    DfOutput("udev           devtmpfs   1001480       0   1001480   0% /dev"));
  }
};

TEST(DriveCollector, VirtioGuestDiskWithMountedAndUnmountedPartitions) {
  KvmGuest machine;
  auto [drives, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  const std::vector<AssetDrive> want = {
      Drive("vda", 41943040LL * 512, "HDD", "virtio", "unknown", "unknown", "unknown", "",
            {Part("vda1", "Linux", 39843840LL * 512, "/", "ext4", 19480400, 2219912, 16248288),
             Part("vda2", "Linux swap / So", 2095104LL * 512)}),
  };
  EXPECT_EQ(drives, want) << "the swap partition keeps zero figures: df spoke of /dev";
  // No lister answer is set for this guest, so a missing lister alone must not cause a message.
  // The partition names come from the table.
  EXPECT_EQ(machine.log->Text(), "");

  auto [physical, physicalErr] = GetPhysicalDrivesInfo(*machine.context);
  EXPECT_FALSE(physicalErr);
  ASSERT_EQ(physical.size(), 1U);
  // The two collectors divide the machine between them: the virtio disk is a drive, and the CD-ROM
  // appears only here.
  EXPECT_EQ(physical[0].Type, "Optical Disc Drive");
  EXPECT_EQ(physical[0].PartitionData.at(0).Name, "sr0");
}

TEST(DriveCollector, SdCardBoardWithoutTheEmmcHardwareAreas) {
  DiskMachine machine("disk/sd-card-board");
  machine.env->SetCommand("df", {"-T", "/dev/mmcblk0p1"},
                          DfOutput("/dev/mmcblk0p1 vfat         261108   51136    209972  20% /boot"));
  machine.env->SetCommand("df", {"-T", "/dev/mmcblk0p2"},
                          DfOutput("/dev/mmcblk0p2 ext4       30352348 3069848  25963896  11% /"));
  auto [drives, err] = Info(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  // The capitalised Unknown is the text for a storage controller, the lower-case unknown the
  // placeholder for missing vendor, product and serial values. No table or lister describes the
  // partitions, so their descriptions stay empty.
  const std::vector<AssetDrive> want = {
      Drive("mmcblk0", 62333952LL * 512, "SSD", "Unknown", "unknown", "unknown", "unknown", "",
            {Part("mmcblk0p1", "", 524288LL * 512, "/boot", "vfat", 261108, 51136, 209972),
             Part("mmcblk0p2", "", 61801472LL * 512, "/", "ext4", 30352348, 3069848, 25963896)}),
  };
  EXPECT_EQ(drives, want);
  // Had a boot or rpmb area been taken for a disk or a partition, df would have been asked about
  // it even if the result hid it.
  for (const std::string& call : machine.env->Calls()) {
    EXPECT_EQ(call.find("boot0"), std::string::npos) << call;
    EXPECT_EQ(call.find("rpmb"), std::string::npos) << call;
  }
  auto [physical, physicalErr] = GetPhysicalDrivesInfo(*machine.context);
  EXPECT_FALSE(physicalErr);
  EXPECT_TRUE(physical.empty());
}

// Builds a drive as /proc/partitions can supply it: names carry the /dev/ prefix that the ordinary
// path leaves out, and sizes are counted in blocks of 1024 bytes. The other fields keep their
// defaults.
AssetDrive Fallback(std::string name, std::int64_t blocks, std::vector<std::string> partitions) {
  AssetDrive d;
  d.LogicalName = "/dev/" + name;
  d.SizeBytes = blocks * 1024;
  for (auto& p : partitions) {
    d.Partitions.push_back("/dev/" + p);
  }
  d.NumberOfPartitions = static_cast<std::int32_t>(d.Partitions.size());
  return d;
}

TEST(ProcPartitionsFallback, RealCaptures) {
  struct Case {
    std::string fixture;
    std::vector<AssetDrive> want;
  };
  // The expected drives are not in alphabetical order, with sdb before sda and sdo before sdn, so
  // sorting them in the collector would fail this case.
  std::vector<AssetDrive> san;
  for (const auto& [name, blocks] : std::vector<std::pair<std::string, std::int64_t>>{
           {"sdb", 1384120320}, {"sda", 3701760},    {"sdc", 2621440000}, {"sdd", 2726297600}, {"sde", 1384120320},
           {"sdg", 2621440000}, {"sdf", 52428800},   {"sdh", 2726297600}, {"sdi", 209715200},  {"sdj", 1384120320},
           {"sdk", 1384120320}, {"sdl", 2621440000}, {"sdm", 2621440000}, {"sdo", 2726297600}, {"sdn", 2726297600},
           {"sdp", 52428800},   {"sdq", 52428800},   {"sdr", 209715200},  {"sds", 209715200},  {"sdt", 52428800},
           {"sdu", 209715200}}) {
    san.push_back(Fallback(name, blocks, {}));
  }
  const Case cases[] = {
      {"disk/nvme-dm-zram-usb-desktop",
       {Fallback("nvme0n1", 1000204632, {"nvme0n1p1", "nvme0n1p2", "nvme0n1p3", "nvme0n1p4"}),
        Fallback("sda", 3953664, {"sda1", "sda2"})}},
      {"disk/old-ide-hda-lvm", {Fallback("hda", 19531250, {"hda1", "hda2"})}},
      {"disk/rhel-san-multipath-server", san},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    auto [drives, err] = getDiskInfo(*machine.context);
    EXPECT_FALSE(err) << c.fixture;
    EXPECT_EQ(drives, c.want) << c.fixture;
  }
}

TEST(ProcPartitionsFallback, UsedOnlyWhenTheListingAcceptsNoDisk) {
  DiskMachine machine("disk/nvme-dm-zram-usb-desktop");
  // These folders make the listing succeed without a disk it may report, which is the condition
  // for the fallback.
  std::filesystem::create_directories(machine.Path("sys/block/xvda"));
  std::filesystem::create_directories(machine.Path("sys/block/mmcblk0boot0"));
  // The card mmcblk0 is in this table but not in the expected answer: the fallback takes xvda with
  // its partition and leaves the card out.
  machine.Write("proc/partitions",
                "major minor  #blocks  name\n\n 202        0   20971520 xvda\n 202        1   20970496 xvda1\n"
                " 179        0   31166976 mmcblk0\n 179        1   31162880 mmcblk0p1\n");
  auto [drives, err] = Info(*machine.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(drives, std::vector<AssetDrive>{Fallback("xvda", 20971520, {"xvda1"})});

  // With the last source gone too, the error names the file that could not be read.
  std::filesystem::remove(machine.Path("proc/partitions"));
  auto [none, noneErr] = Info(*machine.context);
  EXPECT_TRUE(none.empty());
  EXPECT_NE(noneErr.Text().find("/proc/partitions"), std::string::npos) << noneErr.Text();

  // A reported disk keeps /proc/partitions unread.
  Workstation workstation;
  // Only the absence of an error is checked: had the fallback been tried, the missing file would
  // have made the run fail.
  std::filesystem::remove_all(workstation.Path("proc"));
  EXPECT_FALSE(Info(*workstation.context).err);
}

std::vector<PhysicalDrive> WorkstationPhysicalDrives() {
  const auto drive = [](std::string type, std::string name, std::string description, std::int64_t size,
                        std::string version, std::string vendor) {
    DrivePartition p;
    p.Name = std::move(name);
    p.Description = std::move(description);
    p.SizeBytes = size;
    p.Version = std::move(version);
    p.Vendor = std::move(vendor);
    PhysicalDrive d;
    d.Type = std::move(type);
    d.PartitionData = {p};
    return d;
  };
  // Only drives with a size appear, so sr1 with its 0 sectors is left out. The description joins
  // vendor and model with a space; sr0 has no known vendor, which leaves the space in front, while
  // fd0 has neither and stays empty. The size of sr2 is 8388608 * 512 = 4294967296, just past 32
  // bits.
  return {
      drive("Floppy Disk", "fd0", "", 1474560, "", ""),
      drive("Optical Disc Drive", "sr0", " Virtual_CDROM0", 1073741824, "1.00", ""),
      drive("Optical Disc Drive", "sr2", "HL-DT-ST DVDRAM_GH24NSD1", 4294967296, "LT20", "HL-DT-ST"),
  };
}

TEST(PhysicalDriveCollector, OpticalAndFloppyDrivesWithAMedium) {
  testsupport::FakeMachine machine("disk/workstation");
  auto [drives, err] = GetPhysicalDrivesInfo(*machine.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(drives, WorkstationPhysicalDrives());
  EXPECT_EQ(machine.log->Text(), "");

  // Without /sys/block there is an error as well as an empty list, so a caller can tell a failed
  // look from a machine without such drives.
  testsupport::FakeMachine empty("disk/old-ide-hda-lvm");
  auto [none, noneErr] = GetPhysicalDrivesInfo(*empty.context);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(noneErr);
}

// Hands the inventory a fixture machine in place of the real one. Configuration and service
// start-up are null, so the code under test has to manage without them; the JSON reader and writer
// are the real ones.
class InventoryDeps final : public model::AssetDalDependencies {
 public:
  explicit InventoryDeps(std::shared_ptr<const core::MachineContext> machine) : machine_(std::move(machine)) {}
  std::unique_ptr<model::ConfigDal> GetConfigDal() override { return nullptr; }
  std::unique_ptr<model::ConfigService> GetConfigService() override { return nullptr; }
  std::unique_ptr<json::DeserializerJSON> GetDeserializerJSON() override { return json::GetDeserializerJSON(); }
  std::unique_ptr<json::SerializerJSON> GetSerializerJSON() override { return json::GetSerializerJSON(); }
  std::shared_ptr<clar::ServiceInit> GetServiceInit() override { return nullptr; }
  std::shared_ptr<const core::MachineContext> GetMachineContext() override { return machine_; }

 private:
  std::shared_ptr<const core::MachineContext> machine_;
};

TEST(FullInventory, CarriesTheDrivesAndSurvivesAFailingDf) {
  Workstation machine;
  // Only the full listing is given an answer. If the drive step started a class run of its own, it
  // would find no lister and the extra call would show up below.
  machine.SetFullListing();
  InventoryDeps deps(machine.context);
  auto [collection, err] = assetDalImpl(deps, machine.context->Log).GetAssetData(model::AssetContext{{"txn-disk"}});
  // The returned error is not asserted, as these checks concern the drives and the log, not how
  // the other parts of the inventory fare.
  ASSERT_TRUE(collection);
  EXPECT_EQ(collection->Drives, WorkstationDrives());
  EXPECT_EQ(collection->PhysicalDrives, WorkstationPhysicalDrives());
  EXPECT_EQ(machine.log->Text().find("GetDrivesInfo()"), std::string::npos) << machine.log->Text();
  // The descriptions come from the run's one listing, not a class run.
  std::vector<std::string> listerCalls;
  for (const std::string& call : machine.env->Calls()) {
    if (call.find("lshw") != std::string::npos) {
      listerCalls.push_back(call);
    }
  }
  // Exactly one run in total, so the drive step has to reuse the listing that the inventory
  // already fetched.
  EXPECT_EQ(listerCalls, std::vector<std::string>{"lshw -xml -quiet"});

  Workstation failing;
  failing.SetFullListing();
  failing.SetDf("sda5", "", MakeError("exit status 1"));
  InventoryDeps failingDeps(failing.context);
  auto [partial, partialErr] =
      assetDalImpl(failingDeps, failing.context->Log).GetAssetData(model::AssetContext{{"txn-disk"}});
  ASSERT_TRUE(partial);
  auto want = WorkstationDrives();
  // Index 1 is sda and index 2 its partition sda5, the one whose df call fails. The physical
  // drives must come through unchanged.
  NoFigures(want[1].PartitionData[2]);
  EXPECT_EQ(partial->Drives, want);
  EXPECT_EQ(partial->PhysicalDrives, WorkstationPhysicalDrives());
  const std::string log = failing.log->Text();
  EXPECT_NE(log.find("DISK-INFO : Unable to execute df command while getting the storage data for drive partion : "
                     "sda5 ; error exit status 1"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("GetDrivesInfo()"), std::string::npos) << "the drives are no failure\n" << log;
}

// The whole inventory of the virtio guest and of the SD-card board meets the
// published schema with their drives in it.
TEST(FullInventory, GuestAndBoardMeetThePublishedSchema) {
  KvmGuest guest;
  DiskMachine board("disk/sd-card-board");
  // The cast gives both pointers one type, which a braced list in a range-based for loop needs.
  for (DiskMachine* machine : {static_cast<DiskMachine*>(&guest), &board}) {
    InventoryDeps deps(machine->context);
    auto [collection, err] = assetDalImpl(deps, machine->context->Log).GetAssetData(model::AssetContext{{"txn-disk"}});
    ASSERT_TRUE(collection);
    ASSERT_EQ(collection->Drives.size(), 1U);
    auto [json, encodeErr] = resourceModel::Encode(*collection, json::WriterOptions{.escapeHtml = false, .indent = ""});
    ASSERT_FALSE(encodeErr) << encodeErr.Text();
    // The violations come back as text, so comparing with an empty string prints them when the
    // test fails, together with the disk that tells the two machines apart.
    EXPECT_EQ(testsupport::SchemaViolations(json, "asset-collection.schema.json"), "")
        << collection->Drives[0].LogicalName;
  }
}

}  // namespace
}  // namespace plugin::dal::disk
