#include "dal/deviceids/IdDatabase.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace plugin::dal::deviceids {

// Shown by the test framework when a comparison fails.
std::ostream& operator<<(std::ostream& out, const IdNames& names) {
  return out << names.Vendor.value_or("(none)") << " / " << names.Device.value_or("(none)");
}

namespace {

std::string FixtureList(const std::string& name) {
  return testsupport::ReadFile(std::string(ASSET_TEST_FIXTURES) + "/deviceids/" + name);
}

IdDatabase Indexed(std::string list) {
  auto [database, err] = IdDatabase::Index(std::make_unique<StringReader>(std::move(list)));
  EXPECT_FALSE(err) << err.Text();
  return std::move(database);
}

struct Lookup {
  std::string vendor, device;
  IdNames want;
};

TEST(IdDatabase, PciIds) {
  IdDatabase database = Indexed(FixtureList("pci.ids"));
  const Lookup lookups[] = {
      {"8086", "0007", {"Intel Corporation", "82379AB"}},
      {"8086", "5916", {"Intel Corporation", "HD Graphics 620"}},
      {"8086", "3e92", {"Intel Corporation", "CoffeeLake-S GT2 [UHD Graphics 630]"}},  // past a comment
      {"8086", "17aa", {"Intel Corporation", std::nullopt}},                           // a subsystem line is no device
      {"8086", "abcd", {"Intel Corporation", std::nullopt}},  // the first entry of an id counts
      {"8087", "5916", {"Intel Corporation", "Not this one"}},
      {"1AF4", "1050", {"Red Hat, Inc.", "Virtio 1.0 GPU"}},
      {"10de", "1eb8", {"NVIDIA Corporation", "TU104GL [Tesla T4]"}},  // the last vendor
      {"10de", "0000", {"NVIDIA Corporation", std::nullopt}},
      {"0300", "0000", {}},                             // after the classes
      {"1af4", "10", {"Red Hat, Inc.", std::nullopt}},  // no device id
      {"0x1af4", "1050", {}},
      {"", "", {}},
  };
  // Out of file order, twice over: each lookup reads from its vendor.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : lookups) {
      EXPECT_EQ(database.Lookup(c.vendor, c.device), c.want) << c.vendor << ":" << c.device;
    }
  }
}

// The sections after the vendors start with keywords; their lines are
// neither vendors nor devices (L 0409 is a language, 0409 a vendor).
TEST(IdDatabase, UsbIdsAndTheSectionsAfterTheVendors) {
  IdDatabase database = Indexed(FixtureList("usb.ids"));
  const Lookup lookups[] = {
      {"0409", "005a", {"NEC Corp.", "HighSpeed Hub"}},
      {"0409", "0001", {"NEC Corp.", std::nullopt}},
      {"046d", "C52B", {"Logitech, Inc.", "Unifying Receiver"}},
      {"1d6b", "0003", {"Linux Foundation", "3.0 root hub"}},
      {"1d6b", "0001", {"Linux Foundation", "1.1 root hub"}},
      {"0100", "0000", {}},  // AT 0100
      {"0021", "0000", {}},
      {"0001", "0000", {}},
  };
  for (const auto& c : lookups) {
    EXPECT_EQ(database.Lookup(c.vendor, c.device), c.want) << c.vendor << ":" << c.device;
  }
}

// Lines longer than a read block, and a list without a last line feed.
TEST(IdDatabase, LongLinesAndTheLastLine) {
  const std::string longName(40000, 'n');
  IdDatabase database = Indexed("1234  " + longName + "\n\t0001  " + longName + "\n5678  Last\n\t0002  Device");
  EXPECT_EQ(database.Lookup("1234", "0001"), (IdNames{longName, longName}));
  EXPECT_EQ(database.Lookup("5678", "0002"), (IdNames{"Last", "Device"}));
  EXPECT_EQ(IdDatabase().Lookup("1234", "0001"), IdNames{}) << "a database without a list knows no id";
}

// A reader that fails after its first bytes, as a damaged disk would.
class FailingReader final : public Reader {
 public:
  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (given_) {
      return {0, MakeError("read: input/output error")};
    }
    given_ = true;
    const std::string_view start = "8086  Intel Corporation\n";
    const std::size_t n = std::min(size, start.size());
    std::copy_n(start.data(), n, buffer);
    return {n, nullptr};
  }

 private:
  bool given_ = false;
};

TEST(IdDatabase, AListThatCannotBeReadToItsEndIsNotUsed) {
  auto [database, err] = IdDatabase::Index(std::make_unique<FailingReader>());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "read: input/output error");
}

// The first of the three folders whose list reads: a folder named like the
// list is passed over.
TEST(IdDatabase, OpenFindsTheFirstReadableList) {
  const testsupport::TempDir root;
  const auto files = std::make_shared<env::RootedFileSystem>(root.Path().string(), env::GetFileSystem());
  const auto write = [&](const std::string& path, const std::string& vendor) {
    std::filesystem::create_directories(std::filesystem::path(root.File(path)).parent_path());
    testsupport::WriteFile(root.File(path), "8086  " + vendor + "\n");
  };
  auto [none, noneErr] = OpenIdDatabase(*files, kPciIds);
  ASSERT_TRUE(noneErr);
  EXPECT_EQ(noneErr.Text(), "pci.ids: no readable list in /usr/share/hwdata, /usr/share/misc or /usr/share");

  write("usr/share/pci.ids", "From share");
  EXPECT_EQ(OpenIdDatabase(*files, kPciIds).value.Lookup("8086", "0000").Vendor, "From share");
  write("usr/share/misc/pci.ids", "From misc");
  std::filesystem::create_directories(root.File("usr/share/hwdata/pci.ids"));
  EXPECT_EQ(OpenIdDatabase(*files, kPciIds).value.Lookup("8086", "0000").Vendor, "From misc");
  std::filesystem::remove(root.File("usr/share/hwdata/pci.ids"));
  write("usr/share/hwdata/pci.ids", "From hwdata");
  EXPECT_EQ(OpenIdDatabase(*files, kPciIds).value.Lookup("8086", "0000").Vendor, "From hwdata");
  write("usr/share/hwdata/usb.ids", "USB list");
  EXPECT_EQ(OpenIdDatabase(*files, kUsbIds).value.Lookup("8086", "0000").Vendor, "USB list");
}

}  // namespace
}  // namespace plugin::dal::deviceids
