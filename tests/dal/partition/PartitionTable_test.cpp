/*
 * Builds small disk images and checks what is decoded from them: the four entries of a master boot
 * record, the chain of extended boot records behind an extended entry, and the names of type
 * codes. Hand-written boot records cover the odd chains, while the SfdiskImages tests let sfdisk
 * write a table and compare the decoded result with sfdisk's own listing. The start sector of the
 * extended entry links the two decoders: it is the base for walking the chain, whose logical
 * partitions are keyed by absolute start sector. A chain that breaks gives an error together with
 * the partitions found before the break.
 */
#include "dal/partition/PartitionTable.h"

#include <gtest/gtest.h>

#include "dal/partition/DiskImage.h"

namespace plugin::dal::partition {
namespace {

using testsupport::BootRecord;
using testsupport::DiskImages;
using testsupport::DumpedPartition;

// The rest of the sector stays zero when bytes is shorter. The copy checks no bounds, so bytes
// must not be longer than kSectorSize.
std::array<std::uint8_t, kSectorSize> ToSector(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, kSectorSize> sector{};
  std::copy(bytes.begin(), bytes.end(), sector.begin());
  return sector;
}

TEST(PartitionTypeNames, NinetyFiveNamedCodesWithTheirCutAndFrenchTexts) {
  int named = 0;
  for (int code = 0; code < 256; ++code) {
    // An empty name means that the code has none, so this counts the codes with a name.
    named += PartitionTypeName(static_cast<std::uint8_t>(code)).empty() ? 0 : 1;
  }
  EXPECT_EQ(named, 95);
  // Cut names are 15 characters long, which is why "W95 Etendu (LBA" stops before its closing
  // bracket. The codes with an empty text must stay without a name.
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {0x05, "Extended"},
      {0x0F, "W95 Etendu (LBA"},
      {0x82, "Linux swap / So"},
      {0x83, "Linux"},
      {0x88, "Linux plein tex"},
      {0xAB, "Amorce Darwin"},
      {0xBE, "Amorce Solaris"},
      {0xC6, "DRDOS/sec (FAT-"},
      {0xDB, "CP/M / CTOS / ."},
      {0xEE, "GPT"},
      {0xEF, "EFI (FAT-12/16/"},
      {0xFF, "BBT"},
      {0x00, ""},
      {0x0D, ""},
      {0x13, ""},
      {0x15, ""},
      {0x19, ""},
      {0x1A, ""},
      {0x1D, ""},
      {0xFA, ""},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(PartitionTypeName(code), name) << static_cast<int>(code);
  }
}

TEST(MasterBootRecord, DecodesFourEntriesOrRefusesABadSignature) {
  auto [entries, err] = DecodeMbr(ToSector(BootRecord({{0x83, 2048, 1048576}})));
  EXPECT_FALSE(err);
  // BootRecord takes type, start and size, while a decoded entry holds its number from 0 to 3,
  // then start, size and type. Unused entries keep their number and are otherwise zero.
  const MbrEntries want{{{0, 2048, 1048576, 0x83}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}};
  EXPECT_EQ(entries, want);

  auto swapped = ToSector(BootRecord({{0x83, 2048, 1048576}}));
  // The order of the two signature bytes matters, so the swapped pair is refused. The result is
  // then a default array, without the numbers 1 to 3 that decoded unused entries carry.
  std::swap(swapped[510], swapped[511]);
  auto [zeroed, swappedErr] = DecodeMbr(swapped);
  EXPECT_EQ(swappedErr.Text(), "Invalid MBR Signature");
  EXPECT_EQ(zeroed, MbrEntries{});
}

TEST(MasterBootRecord, UnreadableOrShortDevices) {
  DiskImages images;
  auto [missing, missingErr] = getMBRPartitions(*images.Files(), "/dev/sdz");
  EXPECT_EQ(missing, MbrEntries{});
  EXPECT_NE(missingErr.Text().find("No such file"), std::string::npos) << missingErr.Text();

  // A short read leaves the rest of the sector zero: no signature.
  testsupport::WriteFile(images.HostPath("sdb"), "short");
  EXPECT_EQ(getMBRPartitions(*images.Files(), "/dev/sdb").err.Text(), "Invalid MBR Signature");
}

TEST(ExtendedBootRecords, TwoRecordChainGivesAbsoluteStarts) {
  DiskImages images;
  images.Create("sda", 4096);
  // A partition's start counts from its own record, 1000 + 63 = 1063, but the link counts from the
  // start of the extended partition, 1000 + 2000 = 3000. The second record therefore gives 3000 +
  // 63 = 3063.
  images.WriteAt("sda", 1000 * 512, BootRecord({{0x83, 63, 100}, {0x05, 2000, 100}}));
  images.WriteAt("sda", 3000 * 512, BootRecord({{0x82, 63, 100}}));
  auto [types, err] = getEbrPartitions(*images.Files(), "/dev/sda", 1000);
  EXPECT_FALSE(err);
  EXPECT_EQ(types, (LogicalTypes{{1063, "Linux"}, {3063, "Linux swap / So"}}));
}

TEST(ExtendedBootRecords, ChainsThatNeverEndAreCut) {
  DiskImages images;
  images.Create("loop", 4096);
  // The second record names itself as its successor.
  images.WriteAt("loop", 2048 * 512, BootRecord({{0x83, 1, 10}, {0x05, 100, 10}}));
  images.WriteAt("loop", 2148 * 512, BootRecord({{0x82, 1, 10}, {0x05, 100, 10}}));
  auto [looped, loopErr] = getEbrPartitions(*images.Files(), "/dev/loop", 2048);
  EXPECT_EQ(looped, (LogicalTypes{{2049, "Linux"}, {2149, "Linux swap / So"}}));
  // Links count from sector 2048, so a link of 100 means sector 2148 in both records, and 2148 *
  // 512 = 1099776. Each record is decoded once before the repeat is noticed.
  EXPECT_EQ(loopErr.Text(), "EBR chain of /dev/loop loops back to byte offset 1099776");

  // Every record names the next sector: distinct records without end.
  images.Create("long", 4096);
  for (std::uint32_t i = 0; i < 200; ++i) {
    // Record i sits at sector 2048 + i and links to 2048 + i + 1. Its partition starts at the
    // record itself, so no two share a key and the size of the map equals the number of records
    // read.
    images.WriteAt("long", (2048 + i) * 512, BootRecord({{0x83, 0, 1}, {0x05, i + 1, 1}}));
  }
  auto [many, longErr] = getEbrPartitions(*images.Files(), "/dev/long", 2048);
  EXPECT_EQ(many.size(), kMaxEbrRecords);
  EXPECT_EQ(longErr.Text(), "EBR chain of /dev/long not ended after 128 records");
}

TEST(ExtendedBootRecords, AChainPastTheEndOfTheDeviceEndsQuietly) {
  DiskImages images;
  images.Create("sda", 2048);
  // The link leads to sector 1000 + 5000 = 6000 on a device of 2048 sectors.
  images.WriteAt("sda", 1000 * 512, BootRecord({{0x83, 63, 100}, {0x05, 5000, 100}}));
  auto [types, err] = getEbrPartitions(*images.Files(), "/dev/sda", 1000);
  EXPECT_FALSE(err);
  EXPECT_EQ(types, (LogicalTypes{{1063, "Linux"}}));
  // The third argument is the byte offset of the record to read and the fourth the base sector for
  // its link. A nextOffset of 0 means that the chain has ended.
  auto [none, noneErr] = getEbrPartition(*images.Files(), "/dev/sda", 99999 * 512, 1000);
  EXPECT_FALSE(noneErr);
  EXPECT_TRUE(none.types.empty());
  EXPECT_EQ(none.nextOffset, 0U);
}

// Partition tables made by sfdisk read back as sfdisk itself reads them.
class SfdiskImages : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies can rely on
  // sfdisk_ being set.
  void SetUp() override {
    auto found = testsupport::FindSfdisk();
    if (!found) {
      GTEST_SKIP() << "sfdisk is not installed";
    }
    sfdisk_ = *found;
  }

  // The entries of the master boot record and the logical partitions as
  // sfdisk lists them: numbers 1 to 4 are the primary entries, 5 and up the
  // logical ones.
  static void ExpectAgree(const std::vector<DumpedPartition>& dumped, const MbrEntries& entries,
                          const LogicalTypes& logical) {
    LogicalTypes wantLogical;
    for (const auto& part : dumped) {
      // sfdisk writes the type as bare hexadecimal digits, such as 8e or c, hence base 16.
      const auto code = static_cast<std::uint8_t>(std::stoi(part.type, nullptr, 16));
      if (part.number <= 4) {
        const auto& entry = entries[static_cast<std::size_t>(part.number - 1)];
        EXPECT_EQ(entry.startSector, part.start) << part.number;
        EXPECT_EQ(entry.partitionSize, part.size) << part.number;
        EXPECT_EQ(entry.partitionType, code) << part.number;
      } else {
        wantLogical[part.start] = std::string(PartitionTypeName(code));
      }
    }
    // Comparing whole maps also catches a logical partition that only one side lists.
    EXPECT_EQ(logical, wantLogical);
  }

  std::string sfdisk_;
  DiskImages images_;
};

// The extended partition covers sectors 22528 to 104447 and sda3 follows directly. The gaps before
// sda5, sda6 and sda7 leave room for the boot record that describes each of them.
constexpr const char* kDosLayout = R"(label: dos
unit: sectors

/dev/sda1 : start=2048, size=20480, type=83
/dev/sda2 : start=22528, size=81920, type=%EXT%
/dev/sda3 : start=104448, size=10240, type=c
/dev/sda5 : start=24576, size=8192, type=83
/dev/sda6 : start=34816, size=16384, type=82
/dev/sda7 : start=53248, size=20480, type=8e
)";

std::string DosLayout(const std::string& extendedType) {
  std::string script = kDosLayout;
  script.replace(script.find("%EXT%"), 5, extendedType);
  return script;
}

TEST_F(SfdiskImages, PrimaryExtendedAndLogicalPartitions) {
  images_.Create("sda", 131072);
  ASSERT_EQ(images_.Partition(sfdisk_, "sda", DosLayout("5")), "");
  const auto dumped = images_.Dump(sfdisk_, "sda");
  ASSERT_EQ(dumped.size(), 6U);

  auto [entries, err] = getMBRPartitions(*images_.Files(), "/dev/sda");
  ASSERT_FALSE(err);
  // The extended partition is sda2, hence index 1; its start sector is the base of the chain.
  EXPECT_EQ(entries[1].partitionType, kExtendedType);
  EXPECT_EQ(entries[3], (PhysicalPartitions{3, 0, 0, 0})) << "an unused entry";
  auto [logical, chainErr] = getEbrPartitions(*images_.Files(), "/dev/sda", entries[1].startSector);
  EXPECT_FALSE(chainErr);
  ExpectAgree(dumped, entries, logical);
}

TEST_F(SfdiskImages, ExtendedPartitionOfTypeF) {
  images_.Create("sda", 131072);
  ASSERT_EQ(images_.Partition(sfdisk_, "sda", DosLayout("f")), "");
  auto [entries, err] = getMBRPartitions(*images_.Files(), "/dev/sda");
  ASSERT_FALSE(err);
  // The chain is walked from a start sector alone, so the caller decides which primary types count
  // as extended.
  EXPECT_EQ(entries[1].partitionType, 0x0F);
  EXPECT_EQ(PartitionTypeName(entries[1].partitionType), "W95 Etendu (LBA");
  // The records are the same as under a type 5 entry.
  auto [logical, chainErr] = getEbrPartitions(*images_.Files(), "/dev/sda", entries[1].startSector);
  EXPECT_FALSE(chainErr);
  ExpectAgree(images_.Dump(sfdisk_, "sda"), entries, logical);
}

TEST_F(SfdiskImages, BadSignatureInTheMiddleOfTheChain) {
  images_.Create("sda", 131072);
  ASSERT_EQ(images_.Partition(sfdisk_, "sda", DosLayout("5")), "");
  const std::uint64_t extended = 22528;
  // The first record's link names the second record.
  const auto first = images_.ReadAt("sda", extended * 512, 512);
  // The second entry starts at 446 + 16 = 462 and its start sector lies 8 bytes in, at 470 to 473,
  // lowest byte first. The top byte is widened before its shift so that it cannot reach the sign
  // bit of an int.
  const std::uint64_t link = first[470] | (first[471] << 8) | (first[472] << 16) | (std::uint64_t{first[473]} << 24);
  ASSERT_NE(link, 0U);
  // The link counts from the start of the extended partition. Only the two signature bytes of the
  // second record are cleared; its entries stay intact.
  images_.WriteAt("sda", (extended + link) * 512 + 510, {0x00, 0x00});

  auto [logical, err] = getEbrPartitions(*images_.Files(), "/dev/sda", extended);
  EXPECT_EQ(err.Text(), "Invalid EBR signature");
  EXPECT_EQ(logical, (LogicalTypes{{24576, "Linux"}})) << "the record before the bad one is kept";
}

TEST_F(SfdiskImages, GptDiskShowsOnlyItsProtectiveEntry) {
  const std::uint64_t sectors = 131072;
  images_.Create("sdb", sectors);
  ASSERT_EQ(images_.Partition(sfdisk_, "sdb", R"(label: gpt
unit: sectors

/dev/sdb1 : start=2048, size=20480, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B
/dev/sdb2 : start=22528, size=40960, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4
)"),
            "");
  auto [entries, err] = getMBRPartitions(*images_.Files(), "/dev/sdb");
  ASSERT_FALSE(err);
  // The protective entry starts at sector 1, right after the boot record, and covers the other
  // 131071 sectors.
  const MbrEntries want{{{0, 1, sectors - 1, 0xEE}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}};
  EXPECT_EQ(entries, want);
  for (const auto& part : images_.Dump(sfdisk_, "sdb")) {
    EXPECT_NE(part.start, entries[0].startSector) << "no GPT partition starts where the protective entry does";
  }
}

}  // namespace
}  // namespace plugin::dal::partition
