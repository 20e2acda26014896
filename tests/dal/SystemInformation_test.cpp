/*
 * Gathers a machine's identity from fixture directories and compares it field by field. The
 * fixtures stand for a server with DMI data, an ARM board described by a device tree, and a
 * machine with no files. The last test covers the published record that the process shares:
 * publishing replaces it, and a record taken earlier keeps its values.
 */
#include "dal/SystemInformation.h"

#include <gtest/gtest.h>

namespace plugin::dal {
namespace {

// Roots the real file system at the fixture's directory, so the absolute paths the gatherer reads
// resolve inside it and not on the host.
env::RootedFileSystem Machine(const std::string& name) {
  return env::RootedFileSystem(std::string(ASSET_TEST_FIXTURES) + "/sysinfo/" + name, env::GetFileSystem());
}

TEST(SystemInformation, ServerWithDmiIdentity) {
  const SystemInformation info = GatherSystemInformation(Machine("dell-r6515"));
  EXPECT_EQ(info.HostName, "rack01");
  EXPECT_EQ(info.TimeZone, "Europe/Berlin");
  EXPECT_EQ(info.OsName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.OsVendor, "debian");
  EXPECT_EQ(info.OsVersion, "12");
  // The release is finer than the version: "12.8" against "12".
  EXPECT_EQ(info.OsRelease, "12.8");
  EXPECT_EQ(info.OsArchitecture, "amd64");
  EXPECT_EQ(info.KernelRelease, "6.1.0-28-amd64");
  EXPECT_EQ(info.ProductName, "PowerEdge R6515");
  EXPECT_EQ(info.ProductVendor, "Dell Inc.");
  EXPECT_EQ(info.ProductSerial, "7N62AI2");
  EXPECT_EQ(info.BoardName, "07PXPY");
  EXPECT_EQ(info.ChassisType, 23U);
  EXPECT_EQ(info.BiosVendor, "Dell Inc.");
  EXPECT_EQ(info.BiosVersion, "2.2.4");
}

TEST(SystemInformation, ArmBoardFallsBackToTheDeviceTree) {
  const SystemInformation info = GatherSystemInformation(Machine("raspberry-pi"));
  EXPECT_EQ(info.ProductName, "Raspberry Pi 4 Model B Rev 1.4") << "the terminating NUL is not part of the name";
  EXPECT_EQ(info.ProductSerial, "10000000abcdef01");
  EXPECT_EQ(info.ProductVendor, "");
  EXPECT_EQ(info.TimeZone, "Etc/UTC");
  EXPECT_EQ(info.OsRelease, "22.04.4") << "from the name for this vendor";
  EXPECT_EQ(info.OsArchitecture, "") << "no x86 loader";
  // Zero stands for a chassis type that could not be read.
  EXPECT_EQ(info.ChassisType, 0U);
}

TEST(SystemInformation, EmptyMachineGivesEmptyFields) {
  // A missing directory is not an error; text fields stay empty and numbers zero.
  const SystemInformation info = GatherSystemInformation(Machine("does-not-exist"));
  EXPECT_EQ(info.HostName, "");
  EXPECT_EQ(info.OsName, "");
  EXPECT_EQ(info.ChassisType, 0U);
}

TEST(SystemInformation, PublishedRecordIsReplacedWhole) {
  SystemInformation info;
  info.HostName = "first";
  PublishSystemInformation(info);
  auto held = CurrentSystemInformation();
  // Reusing `info` also shows that changing it after publishing does not reach the record held by
  // a reader.
  info.HostName = "second";
  PublishSystemInformation(info);
  EXPECT_EQ(held->HostName, "first") << "a reader keeps the record it took";
  EXPECT_EQ(CurrentSystemInformation()->HostName, "second");
}

}  // namespace
}  // namespace plugin::dal
