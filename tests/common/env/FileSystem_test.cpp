#include "common/env/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace plugin::env {
namespace {

namespace fs = std::filesystem;

const std::string kFixtureRoot = std::string(ASSET_TEST_FIXTURES) + "/env/root";

TEST(RootedFileSystem, MapsAbsolutePathsIntoTheRoot) {
  const RootedFileSystem rooted(kFixtureRoot + "/", GetFileSystem());
  struct Case {
    std::string name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"absolute", "/proc/meminfo", kFixtureRoot + "/proc/meminfo"},
      {"dot-dot cannot climb out", "/../../proc/./meminfo", kFixtureRoot + "/proc/meminfo"},
      {"relative left alone", "proc/meminfo", "proc/meminfo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rooted.Map(c.path), c.want) << c.name;
  }

  auto [content, err] = rooted.ReadFile("/proc/meminfo");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(content.rfind("MemTotal:        1888980 kB\n", 0), 0U);
}

TEST(FileSystem, DescribesListsAndFollowsEntries) {
  testsupport::TempDir root;
  fs::create_directories(root.Path() / "d/sub");
  testsupport::WriteFile(root.File("d/file"), "hello");
  fs::create_symlink("file", root.Path() / "d/link");
  const timespec times[2] = {{1700000000, 500000000}, {1700000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, root.File("d/file").c_str(), times, 0), 0);
  const RootedFileSystem rooted(root.Path().string(), GetFileSystem());

  auto [names, listErr] = rooted.ListDirectory("/d");
  EXPECT_FALSE(listErr) << listErr.Text();
  EXPECT_EQ(names, (std::vector<std::string>{"file", "link", "sub"}));

  auto [followed, statErr] = rooted.Stat("/d/link");
  EXPECT_FALSE(statErr) << statErr.Text();
  EXPECT_TRUE(followed.IsRegular());
  EXPECT_EQ(followed.Size, 5);
  EXPECT_EQ(followed.ModTime.UnixSeconds(), 1700000000);
  EXPECT_EQ(followed.ModTime.Nanosecond(), 500000000);

  EXPECT_TRUE(rooted.Lstat("/d/link").value.IsSymlink());
  EXPECT_EQ(rooted.ReadLink("/d/link").value, "file");
  EXPECT_TRUE(rooted.IsDirectory("/d/sub"));
  EXPECT_FALSE(rooted.IsDirectory("/d/file"));
  EXPECT_TRUE(rooted.Exists("/d/link"));
  EXPECT_FALSE(rooted.Exists("/d/missing"));

  // Errors say which path failed.
  struct Case {
    std::string name;
    Error err;
    int wantErrno;
  };
  const Case cases[] = {
      {"read", rooted.ReadFile("/d/missing").err, ENOENT},
      {"list", rooted.ListDirectory("/d/file").err, ENOTDIR},
      {"link", rooted.ReadLink("/d/file").err, EINVAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Errno(), c.wantErrno) << c.name << ": " << c.err.Text();
    EXPECT_NE(c.err.Text().find(root.Path().string() + "/d/"), std::string::npos) << c.err.Text();
  }
}

}  // namespace
}  // namespace plugin::env
