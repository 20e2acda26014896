/*
 * Checks which files ReadSysfsAttribute accepts as an attribute and how it trims their value. One
 * temporary device folder holds a file of each kind, and the function sees it through a rooted
 * file system with a gate in front of the FIFO.
 */
#include "dal/core/SysfsAttribute.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/GatedFileSystem.h"
#include "support/TestSupport.h"

namespace plugin::dal::core {
namespace {

// A device folder with one attribute of each kind a collector may meet.
// The FIFO is behind a gate that faults when it is opened: checking it
// must not open it.
TEST(SysfsAttribute, ValuesAndWhatIsNoAttribute) {
  const testsupport::TempDir root;
  const std::filesystem::path dev = root.Path() / "sys/dev";
  std::filesystem::create_directories(dev / "folder");
  testsupport::WriteFile((dev / "vendor").string(), " \t0x8086 \n");
  // One character and kMaxAttributeSize - 1 blanks make exactly the maximum, which is still read.
  // The next file is one byte longer and gives nothing, although its trimmed value would be the
  // same "x".
  testsupport::WriteFile((dev / "page").string(), "x" + std::string(kMaxAttributeSize - 1, ' '));
  testsupport::WriteFile((dev / "large").string(), "x" + std::string(kMaxAttributeSize, ' '));
  testsupport::WriteFile((dev / "empty").string(), "");
  testsupport::WriteFile((dev / "blank").string(), " \n\t\n");
  ASSERT_EQ(::mkfifo((dev / "fifo").c_str(), 0600), 0);
  // Link targets are relative to the folder holding the link. A link is judged by what it points
  // to: one to a file is read, one to a folder is not.
  std::filesystem::create_directory_symlink("folder", dev / "link-to-folder");
  std::filesystem::create_symlink("vendor", dev / "link-to-vendor");

  // The gate lies outside the rooted file system, so its path is the one the caller uses, without
  // the temporary root.
  const testsupport::GatedFileSystem files(
      std::make_shared<env::RootedFileSystem>(root.Path().string(), env::GetFileSystem()), "/sys/dev/fifo",
      testsupport::GatedFileSystem::Gate::Fault);
  struct Case {
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"vendor", "0x8086"},      {"link-to-vendor", "0x8086"}, {"page", "x"},
      {"large", std::nullopt},   {"empty", std::nullopt},      {"blank", std::nullopt},
      {"fifo", std::nullopt},    {"folder", std::nullopt},     {"link-to-folder", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadSysfsAttribute(files, "/sys/dev/" + c.name), c.want) << c.name;
  }
}

}  // namespace
}  // namespace plugin::dal::core
