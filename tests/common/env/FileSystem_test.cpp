/*
 * Checks file access against a fixture tree and real entries built in temporary directories.
 * RootedFileSystem moves absolute paths below a root and hands them to the file system it wraps;
 * LocalFileSystem reads up to a size limit and reports each file cut there. The tests cover links,
 * FIFOs, devices and oversized files, and their expected errors name the real path below the root
 * where a path is part of the text.
 */
#include "common/env/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace plugin::env {
namespace {

namespace fs = std::filesystem;

const std::string kFixtureRoot = std::string(ASSET_TEST_FIXTURES) + "/env/root";

TEST(RootedFileSystem, MapsAbsolutePathsIntoTheRoot) {
  // The root is given with a trailing slash, which must not show up doubled in the mapped paths.
  const RootedFileSystem rooted(kFixtureRoot + "/", GetFileSystem());
  struct Case {
    std::string name;
    std::string path;
    std::string want;
  };
  // Dots are resolved before the root is put in front. In "/../../proc/./meminfo" the leading ".."
  // steps stay at "/", which leaves "/proc/meminfo".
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
  // Access and modification time both get half a second, so a conversion that drops the fraction
  // is noticed.
  const timespec times[2] = {{1700000000, 500000000}, {1700000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, root.File("d/file").c_str(), times, 0), 0);
  const RootedFileSystem rooted(root.Path().string(), GetFileSystem());

  auto [names, listErr] = rooted.ListDirectory("/d");
  EXPECT_FALSE(listErr) << listErr.Text();
  // The names come sorted, without "." and "..", and a link is listed under its own name.
  EXPECT_EQ(names, (std::vector<std::string>{"file", "link", "sub"}));

  auto [followed, statErr] = rooted.Stat("/d/link");
  EXPECT_FALSE(statErr) << statErr.Text();
  EXPECT_TRUE(followed.IsRegular());
  // Five bytes are the content "hello"; the link itself would report 4, the length of its target
  // "file".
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
    // The text holds the mapped path, so a reader of the log sees which file on disk was meant.
    EXPECT_NE(c.err.Text().find(root.Path().string() + "/d/"), std::string::npos) << c.err.Text();
  }
}

// What a collector could meet where it expects a small file: nothing it
// reads may wait for a writer or grow without bound.
TEST(LocalFileSystem, EndlessHugeAndBlockingEntriesNeitherHangNorFlood) {
  testsupport::TempDir root;
  const std::string fifo = root.File("fifo");
  const std::string heldFifo = root.File("held-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(heldFifo.c_str(), 0600), 0);
  // A writer that holds the FIFO open and never writes.
  const int writer = ::open(heldFifo.c_str(), O_RDWR | O_NONBLOCK);
  // Opening a FIFO for both reading and writing does not wait for a partner on Linux, so this one
  // descriptor can play the silent writer.
  ASSERT_GE(writer, 0);
  fs::create_symlink("/dev/zero", root.Path() / "zero");
  testsupport::WriteFile(root.File("huge"), "");
  // Growing an empty file this way leaves a hole that reads as zeros, so 96 MiB need not be
  // written to disk.
  ASSERT_EQ(::truncate(root.File("huge").c_str(), kMaxFileRead * 3), 0);
  testsupport::WriteFile(root.File("at-the-limit"), "");
  ASSERT_EQ(::truncate(root.File("at-the-limit").c_str(), kMaxFileRead), 0);
  fs::create_directory(root.Path() / "dir");

  std::vector<std::string> cut;
  const LocalFileSystem files([&cut](const std::string& path) { cut.push_back(path); });
  struct Case {
    std::string name;
    std::size_t wantSize;  // of what was read before the end or the error
    std::string wantError;
  };
  const std::string tooLarge = ": more than 33554432 bytes, the rest is not read";
  // A FIFO nobody writes to reads as an empty file, while one with a silent writer fails at once
  // instead of waiting. An oversized file gives both its first 33554432 bytes and an error, and a
  // file of exactly that size gives no error.
  const Case cases[] = {
      {"fifo", 0, ""},
      {"held-fifo", 0, "read: Resource temporarily unavailable"},
      {"zero", kMaxFileRead, "read " + root.File("zero") + tooLarge},
      {"huge", kMaxFileRead, "read " + root.File("huge") + tooLarge},
      {"at-the-limit", kMaxFileRead, ""},
      {"dir", 0, "read: Is a directory"},
  };
  for (const auto& c : cases) {
    auto [content, err] = files.ReadFile(root.File(c.name));
    EXPECT_EQ(content.size(), c.wantSize) << c.name;
    EXPECT_EQ(err ? err.Text() : "", c.wantError) << c.name;
  }
  ::close(writer);
  EXPECT_EQ(cut, (std::vector<std::string>{root.File("zero"), root.File("huge")})) << "each cut once, by name";

  // A reader that stops short of the limit, as a parser of a table's head
  // does, never hears of it.
  auto [reader, openErr] = files.OpenFile(root.File("huge"));
  ASSERT_FALSE(openErr);
  char head[512];
  EXPECT_EQ(reader->Read(head, sizeof head).value, sizeof head);
  // The limit counts bytes handed out, not the position. Two reads of 512 bytes make 1024,
  // although the second starts at 64 MiB, past the limit.
  EXPECT_EQ(reader->Seek(kMaxFileRead * 2).value, static_cast<std::uint64_t>(kMaxFileRead) * 2);
  EXPECT_EQ(reader->Read(head, sizeof head).value, sizeof head) << "a seek is not a read";
  EXPECT_EQ(cut.size(), 2U);
}

// Files in a folder others can write: only a regular file of its own,
// reached without a link and small enough, is read.
TEST(LocalFileSystem, UntrustedFilesOnlyWhenPlainAndSmall) {
  testsupport::TempDir root;
  testsupport::WriteFile(root.File("plain"), "key=value\n");
  testsupport::WriteFile(root.File("at-the-cap"), std::string(64, 'x'));
  testsupport::WriteFile(root.File("over-the-cap"), std::string(65, 'x'));
  testsupport::WriteFile(root.File("victim"), "secret=1\n");
  // Both names now share one file with a link count of 2, which is what the "hard-link" case is
  // refused for.
  ASSERT_EQ(::link(root.File("victim").c_str(), root.File("hard-link").c_str()), 0);
  fs::create_symlink(root.File("plain"), root.Path() / "link");
  fs::create_symlink("/dev/zero", root.Path() / "device-link");
  ASSERT_EQ(::mkfifo(root.File("fifo").c_str(), 0600), 0);
  fs::create_directory(root.Path() / "dir");
  const RootedFileSystem rooted(root.Path().string(), GetFileSystem());

  struct Case {
    std::string name;
    std::string wantContent;
    std::string wantError;  // after the path
  };
  // The cap is inclusive: 64 bytes pass and 65 are refused when opening, before any content is
  // handed out. The FIFO has no writer, so its case also shows that opening does not wait for one.
  // Links are refused whatever they lead to, even the plain file that is accepted under its own
  // name.
  const Case cases[] = {
      {"plain", "key=value\n", ""},
      {"at-the-cap", std::string(64, 'x'), ""},
      {"over-the-cap", "", ": larger than 64 bytes"},
      {"hard-link", "", ": a file with other names (hard links) is not read"},
      {"link", "", ": symbolic link not followed"},
      {"device-link", "", ": symbolic link not followed"},
      {"fifo", "", ": not a regular file"},
      {"dir", "", ": not a regular file"},
  };
  for (const auto& c : cases) {
    auto [reader, err] = rooted.OpenUntrustedFile("/" + c.name, 64);
    if (!c.wantError.empty()) {
      EXPECT_EQ(err.Text(), root.File(c.name) + c.wantError) << c.name;
      // A refusal gives no reader, so a caller has to look at the error before reading.
      EXPECT_EQ(reader, nullptr) << c.name;
      continue;
    }
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    EXPECT_EQ(ReadAll(*reader).value, c.wantContent) << c.name;
  }
  // A missing file keeps its system error number, so it can be told from a refused one.
  EXPECT_EQ(rooted.OpenUntrustedFile("/missing", 64).err.Errno(), ENOENT);
}

}  // namespace
}  // namespace plugin::env
