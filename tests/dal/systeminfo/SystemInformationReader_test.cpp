/*
 * Checks how a machine's identity is pieced together from files such as os-release, the time zone
 * files and the distribution's release file. GatherSystemInformation is run over whole fixture
 * trees and over a small tree written on the spot, and its record is compared with the expected
 * one. ReleaseFor, which works out the point release and may rewrite the version it is given, is
 * then tested by itself with one row per distribution rule. File access goes through a rooted file
 * system, so the host's own files do not decide the results.
 */
#include "dal/systeminfo/SystemInformationReader.h"

#include <ostream>

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/TestSupport.h"

namespace plugin::dal::core {
// Failures show the record field by field.
void PrintTo(const SystemInformation& info, std::ostream* os) {
  *os << "{HostName=" << info.HostName << " TimeZone=" << info.TimeZone << " OsName=" << info.OsName
      << " OsVendor=" << info.OsVendor << " OsVersion=" << info.OsVersion << " OsRelease=" << info.OsRelease
      << " OsArchitecture=" << info.OsArchitecture << " KernelRelease=" << info.KernelRelease
      << " ProductName=" << info.ProductName << " ProductVendor=" << info.ProductVendor
      << " ProductSerial=" << info.ProductSerial << " BoardName=" << info.BoardName
      << " BoardVendor=" << info.BoardVendor << " BoardVersion=" << info.BoardVersion
      << " ChassisType=" << info.ChassisType << " BiosVendor=" << info.BiosVendor << " BiosVersion=" << info.BiosVersion
      << "}";
}
}  // namespace plugin::dal::core

namespace plugin::dal::systeminfo {
namespace {

using core::SystemInformation;

// The error is checked here, so each fixture, even the one that does not exist, must be gathered
// without an error. Missing sources show up as unset fields in the record.
SystemInformation Gather(const std::string& fixture) {
  testsupport::FakeMachine machine(fixture);
  auto [info, err] = GatherSystemInformation(*machine.context);
  EXPECT_FALSE(err);
  return info;
}

TEST(SystemInformationReader, RealMachines) {
  struct Case {
    std::string name;
    std::string fixture;
    SystemInformation want;
  };
  // Fields left out of an expected record keep their defaults. The board row therefore also states
  // that no product vendor, chassis type or BIOS data is found, and the last row that nothing is
  // filled in at all.
  const Case cases[] = {
      {"server with DMI identity",
       "sysinfo/dell-r6515",
       {.HostName = "rack01",
        .TimeZone = "Europe/Berlin",
        .OsName = "Debian GNU/Linux 12 (bookworm)",
        .OsVendor = "debian",
        .OsVersion = "12",
        .OsRelease = "12.8",
        .OsArchitecture = "amd64",
        .KernelRelease = "6.1.0-28-amd64",
        .ProductName = "PowerEdge R6515",
        .ProductVendor = "Dell Inc.",
        .ProductSerial = "7N62AI2",
        .BoardName = "07PXPY",
        .BoardVendor = "Dell Inc.",
        .BoardVersion = "A01",
        .ChassisType = 23,
        .BiosVendor = "Dell Inc.",
        .BiosVersion = "2.2.4"}},
      // The device tree's strings end with a NUL that is not part of them;
      // the release comes from the name for this vendor; no x86 loader.
      {"Arm board without DMI",
       "sysinfo/raspberry-pi",
       {.HostName = "pi",
        .TimeZone = "Etc/UTC",
        .OsName = "Ubuntu 22.04.4 LTS",
        .OsVendor = "ubuntu",
        .OsVersion = "22.04",
        .OsRelease = "22.04.4",
        .KernelRelease = "5.15.0-1055-raspi",
        .ProductName = "Raspberry Pi 4 Model B Rev 1.4",
        .ProductSerial = "10000000abcdef01"}},
      {"nothing readable", "sysinfo/does-not-exist", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Gather(c.fixture), c.want) << c.name;
  }
}

TEST(SystemInformationReader, OsReleaseValuesLoseDoubleQuotesOnly) {
  testsupport::TempDir root;
  std::filesystem::create_directories(root.Path() / "etc");
  // The name and the version have only an opening quote, and it is still removed: "12 becomes 12.
  // The comment line and BROKEN, which has no equals sign, must not disturb the values around
  // them.
  testsupport::WriteFile(root.File("etc/os-release"),
                         "PRETTY_NAME=\"Half quoted\nID='Debian'\nVERSION_ID=\"12\n# a comment\nBROKEN\n");
  testsupport::WriteFile(root.File("etc/timezone"), "\n");
  std::filesystem::create_directories(root.Path() / "etc/sysconfig");
  // Single quotes are removed from the zone here, whereas the ID in os-release keeps them.
  testsupport::WriteFile(root.File("etc/sysconfig/clock"), "ZONE='America/New_York'\n");
  core::MachineContext machine;
  // Absolute paths such as /etc/os-release are looked up below the temporary directory. Files is
  // the only member of the context this test sets.
  machine.Files = std::make_shared<env::RootedFileSystem>(root.Path().string(), env::GetFileSystem());
  auto [info, err] = GatherSystemInformation(machine);
  EXPECT_EQ(info.OsName, "Half quoted");
  EXPECT_EQ(info.OsVendor, "'Debian'") << "single quotes are kept";
  EXPECT_EQ(info.OsVersion, "12");
  EXPECT_EQ(info.OsRelease, "") << "no rules for this vendor";
  EXPECT_EQ(info.TimeZone, "America/New_York") << "an empty /etc/timezone falls through to the clock file";
}

TEST(SystemInformationReader, ReleaseFilesPerDistribution) {
  // Version is what goes into ReleaseFor and wantVersion what it must hold afterwards; want is the
  // returned release. An empty file means that no release file is written for the row.
  struct Case {
    std::string vendor, name, file, content, version, want, wantVersion;
  };
  // The rows show where the release comes from and what happens to the version. When the rhel file
  // has no number, 9.3 is taken from the name. A rocky line without the word Linux gives no
  // release and also clears the version from 9 to empty, while a CentOS Stream line gives no
  // release but keeps 9. For almalinux the version 9.5 is cut to 9 and the release stays 9.5.
  const Case cases[] = {
      {"rhel", "", "etc/redhat-release", "Red Hat Enterprise Linux release 8.9 (Ootpa)", "8", "8.9", "8"},
      {"rhel", "Red Hat Enterprise Linux 9.3 (Plow)", "etc/redhat-release", "no number", "9", "9.3", "9"},
      {"rocky", "", "etc/rocky-release", "Rocky Linux release 9.4 (Blue Onyx)", "9", "9.4", "9"},
      {"rocky", "", "etc/rocky-release", "Rocky release 9.4", "9", "", ""},
      {"centos", "", "etc/centos-release", "CentOS Linux release 7.9.2009 (Core)", "7", "7.9.2009", "7"},
      {"centos", "", "etc/centos-release", "CentOS release 6.10 (Final)", "6", "6.10", "6"},
      {"centos", "", "etc/centos-release", "CentOS Stream release 9", "9", "", "9"},
      {"debian", "", "etc/debian_version", "12.8\n", "12", "12.8", "12"},
      {"ubuntu", "Ubuntu 24.04.1 LTS", "", "", "24.04", "24.04.1", "24.04"},
      {"ubuntu", "Ubuntu(noble)", "", "", "24.04", "", "24.04"},
      {"almalinux", "", "etc/almalinux-release", "AlmaLinux release 9.5 (Teal Serval)", "9.5", "9.5", "9"},
      {"arch", "Arch Linux", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh directory, so a release file written for one row cannot answer for
    // another.
    testsupport::TempDir root;
    if (!c.file.empty()) {
      std::filesystem::create_directories(root.Path() / "etc");
      testsupport::WriteFile(root.File(c.file), c.content);
    }
    const env::RootedFileSystem fs(root.Path().string(), env::GetFileSystem());
    // ReleaseFor changes its last argument, so it works on a copy and the row stays as written.
    std::string version = c.version;
    // This call must come before the check below, which looks at what it left in version.
    EXPECT_EQ(ReleaseFor(fs, c.vendor, c.name, version), c.want) << c.vendor << " " << c.content;
    EXPECT_EQ(version, c.wantVersion) << c.vendor << " " << c.content;
  }
}

}  // namespace
}  // namespace plugin::dal::systeminfo
