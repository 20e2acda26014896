/*
 * Checks the BIOS vendor, version, SMBIOS version and serial number, as read from SMBIOS
 * structures and as gathered by the collector. FromStructures maps decoded structures to the
 * record, Info first opens the machine's table and passes on a failure, and fetchBiosInformation
 * decides whether that result can be used. A table without a BIOS version counts as unusable even
 * when it was read without error; the collector then turns to the system information and, for the
 * SMBIOS version, to the hardware lister.
 */
#include "dal/bios/BiosDal.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/SmbiosDumps.h"
#include "support/TestSupport.h"

namespace plugin::dal::bios {
namespace {

using resourceModel::asset::AssetBios;

// Takes four texts of the same type, so their order matters: the third is the SMBIOS version, not
// a second BIOS version.
AssetBios Bios(std::string manufacturer, std::string version, std::string smbios, std::string serial) {
  AssetBios bios;
  bios.Manufacturer = std::move(manufacturer);
  bios.Version = std::move(version);
  bios.SmbiosVersion = std::move(smbios);
  bios.SerialNumber = std::move(serial);
  return bios;
}

// The values `dmidecode --from-dump` prints for each dump ("Not Specified"
// is an empty string, values trimmed).
TEST(BiosReader, RealTablesAgreeWithDmidecode) {
  struct Case {
    std::string dump;
    AssetBios want;
  };
  // Values are trimmed only at their ends: the blank inside "(1.20 )" stays. Filler texts such as
  // "To be filled by O.E.M." are passed on as they stand.
  const Case cases[] = {
      {"dell-poweredge-anonymised", Bios("Dell Inc.", "2.8.2", "3.2", "XXXXXXX")},
      {"gigabyte-ga-ma74gmt-s2-desktop", Bios("Award Software International, Inc.", "F8", "2.4", "")},
      {"lenovo-thinkpad-t430", Bios("LENOVO", "G1ET45WW (1.20 )", "2.7", "PBKGNED")},
      {"lenovo-thinkpad-t480s", Bios("LENOVO", "N22ET52W (1.29 )", "3.0", "PC131TBF")},
      {"qemu-pc-i440fx-seabios", Bios("SeaBIOS", "1.16.2-debian-1.16.2-1", "2.8", "")},
      {"qemu-q35-smbios3-seabios", Bios("SeaBIOS", "1.16.2-debian-1.16.2-1", "3.0", "")},
      {"supermicro-x9dbl-server", Bios("American Megatrends Inc.", "3.00", "2.7", "9000116105")},
      {"synology-rs3614xs-plus-nas", Bios("American Megatrends Inc.", "0.1.4", "2.7", "To be filled by O.E.M.")},
      {"vmware-virtual-platform",
       Bios("Phoenix Technologies LTD", "6.00", "2.7", "VMware-56 4d e2 c3 c3 c0 e1 e2-46 22 55 4d c5 eb 6b a1")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromStructures(testsupport::DumpStructures(c.dump)), c.want) << c.dump;
  }
}

TEST(BiosReader, LaterStructuresOfATypeWin) {
  // Both structures are of type 0, the BIOS information, and the second starts as a copy of the
  // first to keep that type. The later vendor replaces the earlier one and loses the blanks around
  // it, so " New " becomes "New".
  smbios::Structure first;
  first.Header.Type = 0;
  first.BIOSInfo = {.Vendor = "Old", .Version = "1", .BiosVersion = "2.4"};
  smbios::Structure second = first;
  second.BIOSInfo = {.Vendor = " New ", .Version = "2", .BiosVersion = "2.4"};
  EXPECT_EQ(FromStructures({first, second}), Bios("New", "2", "2.4", ""));
}

TEST(BiosReader, TheMachinesTableOrTheOpeningError) {
  testsupport::FakeMachine withTable("smbios/qemu-q35-seabios-sysfs");
  auto [bios, err] = Info(*withTable.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(bios.Manufacturer, "SeaBIOS");
  EXPECT_FALSE(bios.Version.empty());

  testsupport::FakeMachine without("smbios/does-not-exist");
  auto [none, noneErr] = Info(*without.context);
  // On a failure the record is empty, and the error text keeps both the decoding step and the
  // opening step that caused it.
  EXPECT_EQ(none, AssetBios{});
  EXPECT_TRUE(noneErr.Text().starts_with("failed to decode SMBIOS structures: failed to open SMBIOS stream. Error: "))
      << noneErr.Text();
}

TEST(BiosCollector, FallsBackToSystemInformationAndTheHardwareLister) {
  testsupport::FakeMachine machine("smbios/does-not-exist");
  core::SystemInformation system;
  system.BiosVendor = "Dell Inc.";
  system.BiosVersion = "2.2.4";
  machine.context->System = std::make_shared<const core::SystemInformation>(system);

  // Asked before any lister output is set: vendor and version come from the system information,
  // and the SMBIOS version stays empty without being an error.
  auto [withoutLister, err] = fetchBiosInformation(*machine.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(withoutLister, Bios("Dell Inc.", "2.2.4", "", "")) << "no table, no lister";
  EXPECT_NE(machine.log->Text().find("Error while fetching Bios information from SMBIOS. Cause : "), std::string::npos);

  // The listing offers two capabilities. The whole text of the one for SMBIOS is taken, "SMBIOS
  // version 3.0.0", not the DMI one and not the bare number.
  machine.env->SetBash(
      "lshw -c system -xml",
      R"(<list><node><capabilities><capability id="dmi-3.0">DMI version 3.0</capability>)"
      R"(<capability id="smbios-3.0.0">SMBIOS version 3.0.0</capability></capabilities></node></list>)");
  EXPECT_EQ(fetchBiosInformation(*machine.context).value, Bios("Dell Inc.", "2.2.4", "SMBIOS version 3.0.0", ""));

  testsupport::FakeMachine withTable("smbios/qemu-q35-seabios-sysfs");
  auto [fromTable, tableErr] = fetchBiosInformation(*withTable.context);
  // Fatal, because the next line reads through the result.
  ASSERT_TRUE(fromTable);
  EXPECT_EQ(fromTable->Manufacturer, "SeaBIOS") << "a table with a version wins";
}

// A readable table whose BIOS structure names its vendor but no version is
// not taken: the system information's values are.
TEST(BiosCollector, ATableWithoutAVersionFallsBack) {
  testsupport::SmbiosBytes dump = testsupport::DumpOfSysfs("qemu-q35-seabios");
  const std::size_t biosAt = testsupport::StructureOffset(dump, 0);
  // Confirms that the type-0 structure was found at the expected place before one of its bytes is
  // overwritten.
  ASSERT_EQ(biosAt, 0x20U);
  // Byte 4 of this structure is the vendor's string number and byte 5 the version's. The number 0
  // means that no string is given, so the vendor remains while the version reads as empty.
  dump[biosAt + 5] = 0;  // the version's string number
  const testsupport::TempDir root;
  testsupport::WriteSysfsTables(root.Path(), dump);
  testsupport::FakeMachine machine(root.Path().string());
  core::SystemInformation system;
  // Written differently from the table's "SeaBIOS", so that the result shows which source supplied
  // the vendor.
  system.BiosVendor = "SeaBIOS (sysfs)";
  system.BiosVersion = "rel-1.16.2";
  machine.context->System = std::make_shared<const core::SystemInformation>(system);

  auto [reader, readerErr] = Info(*machine.context);
  // The reader itself sees no fault in such a table; rejecting it is the collector's decision.
  EXPECT_FALSE(readerErr);
  EXPECT_EQ(reader, Bios("SeaBIOS", "", "2.8", "")) << "the vendor is there";
  auto [bios, err] = fetchBiosInformation(*machine.context);
  EXPECT_FALSE(err);
  // Vendor and version are replaced together, so the two never come from different sources here.
  // The SMBIOS version is still 2.8, although neither the system information nor a lister was
  // given one.
  EXPECT_EQ(bios, Bios("SeaBIOS (sysfs)", "rel-1.16.2", "2.8", ""));
  // The cause is logged as "<nil>" because the read succeeded; only the empty version led to the
  // fall-back.
  EXPECT_NE(machine.log->Text().find("Error while fetching Bios information from SMBIOS. Cause : <nil>"),
            std::string::npos)
      << machine.log->Text();
}

}  // namespace
}  // namespace plugin::dal::bios
