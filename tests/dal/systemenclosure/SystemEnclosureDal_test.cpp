#include "dal/systemenclosure/SystemEnclosureDal.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/SmbiosDumps.h"

namespace plugin::dal::systemenclosure {
namespace {

using Types = std::vector<std::int32_t>;

// The enclosure byte `dmidecode -u` shows at offset 05h, lock bit cleared.
TEST(SystemEnclosureReader, RealTablesAgreeWithDmidecode) {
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

  smbios::Structure end;
  end.Header.Type = smbios::kEndOfTableType;
  EXPECT_TRUE(ChassisTypesOf({end}).empty());

  testsupport::FakeMachine without("smbios/does-not-exist");
  auto [none, noneErr] = Info(*without.context);
  EXPECT_FALSE(none);
  EXPECT_TRUE(noneErr.Text().starts_with("failed to decode SMBIOS structures: failed to decode SMBIOS structures: "))
      << noneErr.Text();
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
  without.context->System = std::make_shared<const core::SystemInformation>(system);
  auto [types, err] = CollectChassisTypes(*without.context);
  EXPECT_EQ(types, Types{23});
  EXPECT_TRUE(err) << "the reader's error comes along";

  testsupport::FakeMachine withTable("smbios/qemu-q35-seabios-sysfs");
  auto [fromTable, tableErr] = CollectChassisTypes(*withTable.context);
  EXPECT_EQ(fromTable, Types{1});
  EXPECT_FALSE(tableErr);
}

}  // namespace
}  // namespace plugin::dal::systemenclosure
