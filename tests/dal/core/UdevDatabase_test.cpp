/*
 * Checks how udev's database records are turned into a map of properties, from recorded files,
 * from a made-up text and through a machine's file system. ParseUdevProperties works on text
 * alone, and ReadUdevProperties finds the record by its id and reports a missing one.
 */
#include "dal/core/UdevDatabase.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::dal::core {
namespace {

TEST(UdevDatabase, PropertiesOfRealRecords) {
  const UdevProperties cdrom = ParseUdevProperties(testsupport::ReadFile(testsupport::Fixture("network/udev/b11:0")));
  EXPECT_EQ(cdrom.size(), 30U);
  EXPECT_EQ(cdrom.at("ID_VENDOR"), "AMI");
  // Escapes are kept as they stand in the record: \x20 is not turned into a blank. A property with
  // nothing after its equals sign is kept too, with an empty value.
  EXPECT_EQ(cdrom.at("ID_MODEL_ENC"), "Virtual\\x20CDROM0\\x20\\x20");
  EXPECT_EQ(cdrom.at("ID_FS_TYPE"), "");
  EXPECT_FALSE(cdrom.contains("cdrom")) << "S: lines are no properties";

  const UdevProperties disk = ParseUdevProperties(testsupport::ReadFile(testsupport::Fixture("network/udev/b8:0")));
  EXPECT_EQ(disk.at("ID_FS_VERSION"), "LVM2 001");
  EXPECT_EQ(disk.at("SYSTEMD_WANTS"), "lvm2-pvscan@8:0.service");
}

TEST(UdevDatabase, LinesAreSplitAtTheirFirstEqualsAndTrimmed) {
  // A later line replaces an earlier one; a line without "=" and lines of
  // other tags are no properties; line ends of either kind.
  const UdevProperties got =
      ParseUdevProperties("E:A=1\nE:A=2\nE:B\nS:C=3\nE:D=x=y\r\nE: ID_MODEL = Disk 1 \r\n I:E=not a tag\n");
  // "D=x=y" is split into D and "x=y". Blanks go from both ends of key and value, but the one
  // inside "Disk 1" stays. The last line starts with a blank and another tag, so the "E" further
  // in does not count.
  EXPECT_EQ(got, (UdevProperties{{"A", "2"}, {"D", "x=y"}, {"ID_MODEL", "Disk 1"}}));
}

TEST(UdevDatabase, RecordsAreReadByIdUnderTheMachinesRoot) {
  testsupport::FakeMachine machine("network/modern-clients");
  // The id "n2" stands for the network interface with index 2; block devices use names such as
  // "b8:0". An id without a record gives an error and an empty map.
  auto [properties, err] = ReadUdevProperties(*machine.context->Files, "n2");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(properties.at("ID_NET_DRIVER"), "e1000");
  auto [missing, missingErr] = ReadUdevProperties(*machine.context->Files, "n99");
  EXPECT_TRUE(missingErr);
  EXPECT_TRUE(missing.empty());
}

}  // namespace
}  // namespace plugin::dal::core
