/*
 * Checks how chassis types are gathered from SMBIOS enclosure structures. ChassisTypesOf turns
 * decoded structures into a list, Info reads a machine's table through it, and CollectChassisTypes
 * falls back to the sysfs value in the machine's System record when the reader has nothing. The
 * tests follow that order, using recorded dumps, a fixture without a table and a table whose
 * enclosure has been overwritten. They also check which error and log lines come with each
 * outcome.
 */
#include "dal/systemenclosure/SystemEnclosureDal.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/SmbiosDumps.h"
#include "support/TestSupport.h"

namespace plugin::dal::systemenclosure {
namespace {

using Types = std::vector<std::int32_t>;

// The enclosure byte `dmidecode -u` shows at offset 05h, lock bit cleared.
TEST(SystemEnclosureReader, RealTablesAgreeWithDmidecode) {
  // SMBIOS keeps the lock flag in bit 7 of the type byte, so a locked rack enclosure stored as
  // 0x97 must come out as 0x17, which is 23.
  const std::pair<std::string, Types> cases[] = {
      {"dell-poweredge-anonymised", {23}}, {"gigabyte-ga-ma74gmt-s2-desktop", {3}}, {"lenovo-thinkpad-t430", {10}},
      {"lenovo-thinkpad-t480s", {10}},     {"qemu-pc-i440fx-seabios", {1}},         {"qemu-q35-smbios3-seabios", {1}},
      {"supermicro-x9dbl-server", {17}},   {"synology-rs3614xs-plus-nas", {23}},    {"vmware-virtual-platform", {1}},
  };
  for (const auto& [dump, want] : cases) {
    EXPECT_EQ(ChassisTypesOf(testsupport::DumpStructures(dump)), want) << dump;
  }
}

TEST(SystemEnclosureReader, NoEnclosureAndNoTable) {
  testsupport::FakeMachine withTable("smbios/qemu-q35-seabios-sysfs");
  auto [types, err] = Info(*withTable.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(types, Types{1});

  // A table holding only its end marker is valid input: it gives an empty list, not a failure.
  smbios::Structure end;
  end.Header.Type = smbios::kEndOfTableType;
  EXPECT_TRUE(ChassisTypesOf({end}).empty());

  testsupport::FakeMachine without("smbios/does-not-exist");
  auto [none, noneErr] = Info(*without.context);
  EXPECT_FALSE(none);
  // The same prefix is expected twice in a row, so changing the wrapping at either place breaks
  // this check.
  EXPECT_TRUE(noneErr.Text().starts_with("failed to decode SMBIOS structures: failed to decode SMBIOS structures: "))
      << noneErr.Text();
  // Log lines are searched for character by character, so their spelling and spacing are part of
  // what is tested.
  const std::string log = without.log->Text();
  EXPECT_NE(log.find("Getting Chassis type information information getInfoByAPI casued error : "), std::string::npos)
      << log;
  EXPECT_NE(log.find("SMBIOS returned error, while fetching systemenclosure information the error is : "),
            std::string::npos)
      << log;
}

TEST(SystemEnclosureCollector, TheSysfsChassisTypeWhenTheTableGivesNone) {
  testsupport::FakeMachine without("smbios/does-not-exist");
  core::SystemInformation system;
  system.ChassisType = 23;
  // The context gets its own copy, so System must be filled in before this line; later changes to
  // the local record would not reach the machine.
  without.context->System = std::make_shared<const core::SystemInformation>(system);
  auto [types, err] = CollectChassisTypes(*without.context);
  EXPECT_EQ(types, Types{23});
  EXPECT_TRUE(err) << "the reader's error comes along";

  // With a readable table the answer is the table's 1, and no error comes with it.
  testsupport::FakeMachine withTable("smbios/qemu-q35-seabios-sysfs");
  auto [fromTable, tableErr] = CollectChassisTypes(*withTable.context);
  EXPECT_EQ(fromTable, Types{1});
  EXPECT_FALSE(tableErr);
}

// A readable table without an enclosure structure: the reader logs its
// Error line with no error and returns nothing; the collector answers the
// sysfs chassis type alone, without an error.
TEST(SystemEnclosureCollector, ATableWithoutAnEnclosure) {
  testsupport::SmbiosBytes dump = testsupport::DumpOfSysfs("qemu-q35-seabios");
  // Type 3 is the SMBIOS system enclosure. The check for 0 stops the test before the overwrite
  // below could hit the start of the dump instead of an enclosure.
  const std::size_t enclosure = testsupport::StructureOffset(dump, 3);
  ASSERT_NE(enclosure, 0U);
  // Only the type byte changes. The structure's length and strings stay as they were, so a walk
  // over the table still finds the structures after it.
  dump[enclosure] = 0x80;  // an OEM structure in its place
  const testsupport::TempDir root;
  testsupport::WriteSysfsTables(root.Path(), dump);
  testsupport::FakeMachine machine(root.Path().string());
  core::SystemInformation system;
  system.ChassisType = 17;
  machine.context->System = std::make_shared<const core::SystemInformation>(system);

  auto [fromReader, readerErr] = Info(*machine.context);
  EXPECT_FALSE(fromReader);
  EXPECT_FALSE(readerErr);
  auto [types, err] = CollectChassisTypes(*machine.context);
  EXPECT_EQ(types, Types{17});
  EXPECT_FALSE(err);
  const std::string log = machine.log->Text();
  // The line is logged although there is no error, which is why its text ends in <nil>.
  EXPECT_NE(log.find("SMBIOS returned error, while fetching systemenclosure information the error is : <nil>"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("getInfoByAPI"), std::string::npos) << log;
}

}  // namespace
}  // namespace plugin::dal::systemenclosure
