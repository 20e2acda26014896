#include "dal/baseboard/BaseBoardDal.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/SmbiosDumps.h"
#include "support/TestSupport.h"

namespace plugin::dal::baseboard {
namespace {

using resourceModel::asset::AssetBaseBoard;

AssetBaseBoard Board(std::string manufacturer, std::string product, std::string version, std::string serial) {
  AssetBaseBoard board;
  board.Manufacturer = std::move(manufacturer);
  board.Product = std::move(product);
  board.Version = std::move(version);
  board.SerialNumber = std::move(serial);
  board.Name = "Base Board";
  return board;
}

// The values `dmidecode --from-dump` prints for each dump's first type-2
// structure; QEMU's tables have none.
TEST(BaseBoardReader, RealTablesAgreeWithDmidecode) {
  struct Case {
    std::string dump;
    AssetBaseBoard want;
  };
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
    EXPECT_EQ(FromStructures(testsupport::DumpStructures(c.dump)), c.want) << c.dump;
  }
}

TEST(BaseBoardReader, NoTableIsTheOpeningError) {
  testsupport::FakeMachine without("smbios/does-not-exist");
  auto [board, err] = Info(*without.context);
  EXPECT_EQ(board, AssetBaseBoard{});
  EXPECT_TRUE(err.Text().starts_with("failed to decode SMBIOS structures: ")) << err.Text();
}

TEST(BaseBoardCollector, SystemInformationFirstThenTheCoreBusNode) {
  testsupport::FakeMachine machine("smbios/does-not-exist");
  core::SystemInformation system;
  system.BoardVendor = "Apple Computer";
  machine.context->System = std::make_shared<const core::SystemInformation>(system);
  EXPECT_EQ(fetchBaseBoardInfo(*machine.context).value, Board("Apple Computer", "", "", "")) << "no lister";

  machine.env->SetBash("lshw -c bus -xml", testsupport::ReadFile(testsupport::Fixture("lshw/apple-macbookair5-2.xml")));
  auto [board, err] = fetchBaseBoardInfo(*machine.context);
  EXPECT_FALSE(err);
  EXPECT_EQ(board, Board("Apple Computer", "Mac-2E6FAB96566FE58C", "MacBookAir5,2", "C02245301ZFF25WAT"));
  EXPECT_NE(machine.log->Text().find("Unable to getch info for baseboard from smbios.Reason : "), std::string::npos);
}

}  // namespace
}  // namespace plugin::dal::baseboard
