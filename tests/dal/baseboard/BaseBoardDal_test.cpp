/*
 * Checks the base board values and the hardware UUID, first as decoded from SMBIOS structures and
 * then as gathered by the collector. FromStructures works on decoded structures, Info adds opening
 * the machine's table and reports its failure, and fetchBaseBoardInfo falls back to the system
 * information and the hardware lister when the table gives no board. The UUID follows its own
 * path: the table first, the kernel's copy only without a table. Temporary roots and fake machines
 * supply each combination of sources, and the log shows which path was taken.
 */
#include "dal/baseboard/BaseBoardDal.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "common/text/Text.h"
#include "support/FakeMachine.h"
#include "support/Process.h"
#include "support/RecordPrinter.h"
#include "support/SmbiosDumps.h"
#include "support/TestSupport.h"

namespace plugin::dal::baseboard {
namespace {

using resourceModel::asset::AssetBaseBoard;

// Sets the fixed name that a filled board carries whichever source it came from. The hardware UUID
// stays empty, so callers that expect one add it afterwards.
AssetBaseBoard Board(std::string manufacturer, std::string product, std::string version, std::string serial) {
  AssetBaseBoard board;
  board.Manufacturer = std::move(manufacturer);
  board.Product = std::move(product);
  board.Version = std::move(version);
  board.SerialNumber = std::move(serial);
  board.Name = "Base Board";
  return board;
}

std::string SystemUUID(const std::string& table) {
  for (const auto& [name, uuid] : testsupport::kSmbiosSystemUUIDs) {
    if (name == table) {
      return uuid;
    }
  }
  // A fatal assertion cannot be used in a function that returns a value, so a missing name is
  // recorded as a failure and the caller's comparison still runs with an empty UUID.
  ADD_FAILURE() << "no UUID listed for " << table;
  return "";
}

// The values `dmidecode --from-dump` prints for each dump's first type-2
// structure, and its system UUID; QEMU's tables have no board.
TEST(BaseBoardReader, RealTablesAgreeWithDmidecode) {
  struct Case {
    std::string dump;
    AssetBaseBoard want;
  };
  // The QEMU rows expect a default board, not Board with empty texts: without a type-2 structure
  // even the name "Base Board" stays unset.
  const Case cases[] = {
      {"dell-poweredge-anonymised", Board("Dell Inc.", "088888", "M03", ".XXXXXXX.XXXXXXXXXXXXXX.")},
      {"gigabyte-ga-ma74gmt-s2-desktop", Board("Gigabyte Technology Co., Ltd.", "GA-MA74GMT-S2", "x.x", "")},
      {"lenovo-thinkpad-t430", Board("LENOVO", "2347A49", "Not Defined", "1ZLMB27R0V2")},
      {"lenovo-thinkpad-t480s", Board("LENOVO", "20L8S07A14", "SDK0J40697 WIN", "L1HF9380025")},
      {"qemu-pc-i440fx-seabios", AssetBaseBoard{}},
      {"qemu-q35-smbios3-seabios", AssetBaseBoard{}},
      {"supermicro-x9dbl-server", Board("Supermicro", "X9DBL-3F/X9DBL-iF", "0123456789", "VM147S018307")},
      {"synology-rs3614xs-plus-nas",
       Board("Synology", "RS3614xs+", "To be filled by O.E.M.", "To be filled by O.E.M.")},
      {"vmware-virtual-platform", Board("Intel Corporation", "440BX Desktop Reference Platform", "None", "None")},
  };
  for (const auto& c : cases) {
    // The rows are const and hold only the board's values, so the UUID is added to a copy.
    AssetBaseBoard want = c.want;
    want.HardwareUUID = SystemUUID(c.dump);
    EXPECT_EQ(FromStructures(testsupport::DumpStructures(c.dump)), want) << c.dump;
  }
}

// Every real table, read by the collector from its sysfs pair, carries the
// system UUID dmidecode prints for it (the listed values, checked against
// dmidecode itself where it is installed).
TEST(BaseBoardCollector, HardwareUUIDOfEveryRealTable) {
  const std::string dmidecode = testsupport::DmidecodeProgram();
  const testsupport::TempDir dir;
  for (const auto& [name, want] : testsupport::kSmbiosSystemUUIDs) {
    // The suffix " (sysfs)" is eight characters long. A listed name "m (sysfs)" therefore becomes
    // "m", is read from the recorded folder "smbios/m-sysfs", and its dump is built from that
    // folder's tables.
    const bool sysfs = name.ends_with(" (sysfs)");
    const std::string machineName = sysfs ? name.substr(0, name.size() - 8) : name;
    const testsupport::SmbiosBytes dump =
        sysfs ? testsupport::DumpOfSysfs(machineName) : testsupport::ReadBytes(testsupport::DumpPath(machineName));
    // A new root for each table, so that nothing written for one entry can be read for the next.
    const testsupport::TempDir root;
    testsupport::WriteSysfsTables(root.Path(), dump);
    // A recorded machine is named relative to the fixtures, while a plain dump runs from the root
    // into which its tables were just written.
    testsupport::FakeMachine machine(sysfs ? "smbios/" + machineName + "-sysfs" : root.Path().string());
    auto [board, err] = fetchBaseBoardInfo(*machine.context);
    // These two checks are fatal because the board is dereferenced right after them.
    ASSERT_FALSE(err) << name;
    ASSERT_TRUE(board) << name;
    EXPECT_EQ(board->HardwareUUID, want) << name;

    // Without the program only the listed value is checked; the rest of the loop compares that
    // list with dmidecode's own output.
    if (dmidecode.empty()) {
      continue;
    }
    const std::string path = dir.File("table.bin");
    testsupport::WriteFile(path, std::string(dump.begin(), dump.end()));
    auto run = testsupport::RunProcess({dmidecode, "--from-dump", path, "-s", "system-uuid"}, {});
    ASSERT_EQ(run.exitStatus, 0) << name << ": " << run.err;
    std::string printed = text::ToLower(text::TrimSpace(run.out));
    // dmidecode prints these words instead of a UUID whose bytes are all 0 or all F. The collector
    // reports such a UUID as empty, so the two are brought to the same form before comparing.
    if (printed == "not settable" || printed == "not present") {
      printed.clear();
    }
    EXPECT_EQ(printed, want) << name << ": the listed UUID differs from dmidecode's";
  }
}

// The hardware UUID comes from the table whenever it can be read, whatever
// filled the board's other values; from the kernel's copy otherwise.
TEST(BaseBoardCollector, HardwareUUIDWhicheverSourceFilledTheBoard) {
  const std::string patched = "00112233-4455-6677-8899-aabbccddeeff";
  const testsupport::SmbiosBytes q35 = testsupport::DumpOfSysfs("qemu-q35-seabios");
  testsupport::SmbiosBytes q35WithUUID = q35;
  // Type 1 is the system information structure, which holds the UUID. The copy below writes at a
  // position derived from this offset, so a failed search must end the test first.
  const std::size_t system = testsupport::StructureOffset(q35WithUUID, 1);
  ASSERT_NE(system, 0U);
  // SMBIOS 2.8: the first three fields little-endian.
  const std::uint8_t stored[] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // The UUID starts at byte 8, after the four header bytes and four string numbers. The group
  // 00112233 is stored as 33 22 11 00, and the last eight bytes keep their written order.
  std::copy(std::begin(stored), std::end(stored), q35WithUUID.begin() + static_cast<long>(system + 8));
  const testsupport::SmbiosBytes dell = testsupport::DumpOfSysfs("dell-precision-tower-3620");
  const std::string kernels = "83340ca8-cb49-4474-8c29-d2088ca84dd9\n";

  // Has to match the system information set in the loop. The serial number is empty because
  // neither that information nor a lister supplies one.
  const AssetBaseBoard fallback = Board("QEMU", "Standard board", "pc-q35-7.2", "");
  struct Case {
    std::string name;
    std::optional<testsupport::SmbiosBytes> table;
    std::optional<std::string> productUUID;  // /sys/class/dmi/id/product_uuid
    bool fromTable;                          // the board's values from the table, else the fall-back
    std::string want;
  };
  // The kernel's copy differs from each table's UUID, so the expected value tells which source was
  // used. A placeholder in the table gives an empty UUID and does not lead on to the kernel's
  // copy. Copies made up of only 0 or only F are likewise reported as empty.
  const std::vector<Case> cases = {
      {"a board in the table", dell, kernels, true, "4c4c4544-004b-4e10-805a-b7c04f424832"},
      {"no board in the table (QEMU)", q35WithUUID, kernels, false, patched},
      {"the table's placeholder", q35, kernels, false, ""},
      {"no table: the kernel's copy", std::nullopt, kernels, false, "83340ca8-cb49-4474-8c29-d2088ca84dd9"},
      {"no table, the kernel's copy all 0", std::nullopt, "00000000-0000-0000-0000-000000000000\n", false, ""},
      {"no table, the kernel's copy all F", std::nullopt, "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF\n", false, ""},
      {"no table, no copy (not root)", std::nullopt, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    const testsupport::TempDir root;
    // A row without a value leaves the file out altogether, which is how a missing table or an
    // unreadable product_uuid is played.
    if (c.table) {
      testsupport::WriteSysfsTables(root.Path(), *c.table);
    }
    if (c.productUUID) {
      std::filesystem::create_directories(root.Path() / "sys/class/dmi/id");
      testsupport::WriteFile(root.File("sys/class/dmi/id/product_uuid"), *c.productUUID);
    }
    testsupport::FakeMachine machine(root.Path().string());
    // Given in each case, also where the table has a board, so the first row shows that the
    // table's values are preferred to these.
    core::SystemInformation info;
    info.BoardVendor = "QEMU";
    info.BoardName = "Standard board";
    info.BoardVersion = "pc-q35-7.2";
    machine.context->System = std::make_shared<const core::SystemInformation>(info);
    auto [board, err] = fetchBaseBoardInfo(*machine.context);
    EXPECT_FALSE(err) << c.name;
    ASSERT_TRUE(board) << c.name;
    // The expected board is decoded by the reader itself, so this test checks the choice of source
    // and the UUID; the decoded values are checked against dmidecode's in the test of the real
    // tables.
    AssetBaseBoard want = c.fromTable ? FromStructures(smbios::DecodeImage(dell).value) : fallback;
    want.HardwareUUID = c.want;
    EXPECT_EQ(*board, want) << c.name;
    // The log line must appear exactly when the board was not taken from the table. That includes
    // the QEMU tables, which can be read and still supply the UUID but have no board.
    const bool fellBack =
        machine.log->Text().find("Unable to getch info for baseboard from smbios.Reason : ") != std::string::npos;
    EXPECT_EQ(fellBack, !c.fromTable) << c.name;
  }
}

TEST(BaseBoardReader, NoTableIsTheOpeningError) {
  testsupport::FakeMachine without("smbios/does-not-exist");
  auto [board, err] = Info(*without.context);
  // The reader has no fall-back: it returns an empty board together with the error, and only the
  // collector goes on to other sources.
  EXPECT_EQ(board, AssetBaseBoard{});
  EXPECT_TRUE(err.Text().starts_with("failed to decode SMBIOS structures: ")) << err.Text();
}

TEST(BaseBoardCollector, SystemInformationFirstThenTheCoreBusNode) {
  testsupport::FakeMachine machine("smbios/does-not-exist");
  core::SystemInformation system;
  system.BoardVendor = "Apple Computer";
  machine.context->System = std::make_shared<const core::SystemInformation>(system);
  // No answer has been set for the lister command yet, so just the vendor from the system
  // information is filled.
  EXPECT_EQ(fetchBaseBoardInfo(*machine.context).value, Board("Apple Computer", "", "", "")) << "no lister";

  // The answer is tied to this exact command line. The same machine is asked again, so the
  // difference between the two results comes from the listing alone.
  machine.env->SetBash("lshw -c bus -xml", testsupport::ReadFile(testsupport::Fixture("lshw/apple-macbookair5-2.xml")));
  auto [board, err] = fetchBaseBoardInfo(*machine.context);
  EXPECT_FALSE(err);
  // The product, version and serial number, empty in the first call, are now filled from the
  // listing.
  EXPECT_EQ(board, Board("Apple Computer", "Mac-2E6FAB96566FE58C", "MacBookAir5,2", "C02245301ZFF25WAT"));
  EXPECT_NE(machine.log->Text().find("Unable to getch info for baseboard from smbios.Reason : "), std::string::npos);
}

}  // namespace
}  // namespace plugin::dal::baseboard
