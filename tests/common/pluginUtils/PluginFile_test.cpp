/*
 * Exercises the plugin file helpers on a real file system, inside temporary folders: which files
 * may be read or opened, which symbolic links are followed and how a file is replaced. Errors come
 * in two kinds, refusals recognised by IsRefusedFile and system errors that carry an errno.
 * Whether a link is followed depends on who could have put it there, so LinkIn builds folders with
 * exact modes and, when run as root, links of another owner. Replacement applies the same rule to
 * links and must leave no temporary of its own behind.
 */
#include "common/pluginUtils/PluginFile.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace plugin {
namespace {

namespace fs = std::filesystem;

TEST(PluginFile, ReadsOnlyRegularFilesOfSaneSize) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("plain.json"), "{}\n");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  fs::create_directory(dir.File("folder"));
  const std::string atLimit = dir.File("at-limit");
  const std::string beyond = dir.File("beyond");
  testsupport::WriteFile(atLimit, "");
  testsupport::WriteFile(beyond, "");
  // truncate sets the size without writing any data, so these large files cost little time or
  // space.
  ASSERT_EQ(::truncate(atLimit.c_str(), kMaxPluginFileSize), 0);
  ASSERT_EQ(::truncate(beyond.c_str(), 200 * 1024 * 1024), 0);
  // The link itself is followed; what is refused is the device behind it, which would never stop
  // giving bytes.
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero").c_str()), 0);

  struct Case {
    std::string name;
    std::string path;
    // When set, errnum is not looked at.
    bool refused;          // a RefusedFileError
    int errnum;            // otherwise the system error, 0 for success
    std::size_t wantSize;  // of what was read
  };
  // The limit is inclusive, as a file of exactly kMaxPluginFileSize is read in full. A missing
  // file is not a refusal but the plain system error ENOENT.
  const Case cases[] = {
      {"regular file", dir.File("plain.json"), false, 0, 3},
      {"16 MiB exactly", atLimit, false, 0, static_cast<std::size_t>(kMaxPluginFileSize)},
      {"FIFO does not block", dir.File("fifo"), true, 0, 0},
      {"device", dir.File("zero"), true, 0, 0},
      {"200 MB file", beyond, true, 0, 0},
      {"folder", dir.File("folder"), true, 0, 0},
      {"missing", dir.File("missing"), false, ENOENT, 0},
  };
  for (const auto& c : cases) {
    auto [text, err] = ReadPluginFile(c.path);
    EXPECT_EQ(IsRefusedFile(err), c.refused) << c.name << ": " << err.Text();
    if (!c.refused) {
      EXPECT_EQ(err.Errno(), c.errnum) << c.name << ": " << err.Text();
    }
    // Refused and failed reads must return no partial text, hence the size of 0 in those cases.
    EXPECT_EQ(text.size(), c.wantSize) << c.name;
  }
}

TEST(PluginFile, OpenedDescriptorBlocksAgain) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("log"), "");
  auto [fd, err] = OpenPluginFile(dir.File("log"), O_WRONLY | O_APPEND | O_NOFOLLOW);
  ASSERT_FALSE(err) << err.Text();
  // A descriptor left in non-blocking mode could make later writes fail with EAGAIN, so the flag
  // must be off when the caller gets it.
  EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
  // A FIFO opened for writing with no reader must fail at once, not wait.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // By default such an open waits until a reader appears, which would hang the test here.
  EXPECT_TRUE(OpenPluginFile(dir.File("fifo"), O_WRONLY | O_APPEND).err);
}

class TrustedLinks : public ::testing::Test {
 protected:
  // A folder with the given mode holding `name` -> `target`, the link
  // owned by `owner` when given.
  std::string LinkIn(const std::string& folder, mode_t mode, const std::string& target,
                     std::optional<uid_t> owner = std::nullopt) {
    // Uses EXPECT throughout, because the ASSERT macros cannot be used in a function that returns
    // a value.
    const std::string path = dir_.File(folder);
    fs::create_directories(path);
    // Set explicitly because the umask cuts the mode of a new folder: under 022, 0777 would turn
    // into 0755 and the writable cases would test nothing.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    const std::string link = path + "/status.json";
    EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    if (owner) {
      // lchown changes the link and not its target; a group of -1 stays as it is.
      EXPECT_EQ(::lchown(link.c_str(), *owner, static_cast<gid_t>(-1)), 0);
    }
    return link;
  }

  testsupport::TempDir dir_;
};

TEST_F(TrustedLinks, FollowsOnlyLinksOthersCannotHavePlanted) {
  const std::string victim = dir_.File("victim");
  testsupport::WriteFile(victim, "x");
  // Only root can give a link to another user, so the cases with a foreign owner are added for
  // root alone.
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    std::string folder;
    mode_t mode;
    std::string target;
    std::optional<uid_t> owner;
    bool followed;
  };
  // A folder that group or others can write to makes its links untrusted, whether or not the
  // target exists. The sticky bit changes that: there the owner of the link decides, so one's own
  // is followed and that of user 4242 is not. Where only the owner can write, the owner of the
  // link does not matter.
  std::vector<Case> cases = {
      {"owner-only folder", "a", 0755, victim, std::nullopt, true},
      {"group-writable folder", "b", 0775, victim, std::nullopt, false},
      {"world-writable folder", "c", 0777, victim, std::nullopt, false},
      {"dangling link, writable folder", "d", 0777, dir_.File("nothing"), std::nullopt, false},
      {"dangling link, safe folder", "e", 0700, dir_.File("nothing"), std::nullopt, true},
      {"sticky folder, own link", "f", 01777, victim, std::nullopt, true},
      {"relative target", "g", 0700, "../victim", std::nullopt, true},
  };
  if (root) {
    cases.push_back({"sticky folder, someone else's link", "h", 01777, victim, 4242, false});
    cases.push_back({"safe folder, someone else's link", "i", 0755, victim, 4242, true});
  }
  for (const auto& c : cases) {
    const std::string link = LinkIn(c.folder, c.mode, c.target, c.owner);
    auto [resolved, err] = ResolveTrustedLinks(link);
    if (!c.followed) {
      EXPECT_TRUE(IsRefusedFile(err)) << c.name << ": " << err.Text();
      // The refusal has to name the link, so that a user can find it.
      EXPECT_NE(err.Text().find(link), std::string::npos) << c.name << ": " << err.Text();
      continue;
    }
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    // weakly_canonical also accepts a target that does not exist, which the dangling case needs.
    // The relative target is replaced by victim, as it counts from the folder of the link and not
    // from the working directory.
    EXPECT_EQ(fs::weakly_canonical(resolved), fs::weakly_canonical(c.target.starts_with("../") ? victim : c.target))
        << c.name;
  }
}

TEST_F(TrustedLinks, ChecksEveryLinkOfAChain) {
  const std::string victim = dir_.File("victim");
  testsupport::WriteFile(victim, "x");
  const std::string planted = LinkIn("open", 0777, victim);
  // The first link lies in a folder only its owner can write to and would pass alone; the refusal
  // must come from the second link it leads to.
  const std::string first = LinkIn("safe", 0755, planted);
  EXPECT_TRUE(IsRefusedFile(ResolveTrustedLinks(first).err));
  EXPECT_EQ(ResolveTrustedLinks(victim).value, victim) << "a plain file is its own answer";
}

TEST(ReplacePluginFile, ReplacesAtomicallyKeepingModeAndLinks) {
  testsupport::TempDir dir;
  const std::string real = dir.File("real.json");
  const std::string link = dir.File("link.json");
  testsupport::WriteFile(real, "old");
  // 0640 differs from the mode a new file gets, so finding it again shows that the old mode was
  // carried over.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.json", link.c_str()), 0);

  auto [failed, err] = ReplacePluginFile(link, "new\n");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(failed, ReplaceFailure::None);

  struct stat linkInfo {};
  // lstat looks at the link itself, whereas the stat below follows it to the file.
  ASSERT_EQ(::lstat(link.c_str(), &linkInfo), 0);
  EXPECT_TRUE(S_ISLNK(linkInfo.st_mode)) << "the link must still be a link";
  struct stat realInfo {};
  ASSERT_EQ(::stat(real.c_str(), &realInfo), 0);
  // The mask removes the file type and keeps the permission and special bits.
  EXPECT_EQ(realInfo.st_mode & 07777, 0640U);
  EXPECT_EQ(testsupport::ReadFile(real), "new\n");
  EXPECT_EQ(testsupport::EntryNames(dir.Path()), (std::vector<std::string>{"link.json", "real.json"}))
      << "no temporary is left";
}

TEST_F(TrustedLinks, ReplacementRefusesLinksOthersCouldHavePlanted) {
  const std::string victim = dir_.File("victim");
  testsupport::WriteFile(victim, "precious");
  const std::string toVictim = LinkIn("shared", 0775, victim);
  // Following this link would create a file at a place chosen by whoever made the link.
  const std::string dangling = LinkIn("open", 0777, dir_.File("created"));

  for (const auto& link : {toVictim, dangling}) {
    auto [failed, err] = ReplacePluginFile(link, "{}\n");
    // The refusal is reported for the step of creating the new file, so the old content is still
    // in place.
    EXPECT_EQ(failed, ReplaceFailure::Create) << link;
    EXPECT_TRUE(IsRefusedFile(err)) << err.Text();
    EXPECT_NE(err.Text().find("symbolic link not followed"), std::string::npos) << err.Text();
  }
  EXPECT_EQ(testsupport::ReadFile(victim), "precious");
  EXPECT_FALSE(fs::exists(dir_.File("created")));
  struct stat info {};
  EXPECT_EQ(::lstat(toVictim.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the planted link stays as it was";
}

TEST(ReplacePluginFile, RemovesItsOwnStaleTemporaries) {
  testsupport::TempDir dir;
  const std::string path = dir.File("status.json");
  // Creates a file and sets its access and modification times the given number of seconds back.
  const auto age = [&](const std::string& name, int seconds) {
    const std::string file = dir.File(name);
    testsupport::WriteFile(file, "partial");
    const struct timespec then[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), then, 0), 0);
  };
  // mkstemp fills in six characters, so a leftover has exactly six after "tmp-". Files of 3600 and
  // 66 seconds are removed and one of 5 seconds stays, which puts the age limit somewhere between
  // 5 and 66 seconds.
  age("status.json.tmp-aB3xY9", 3600);
  age("status.json.tmp-Zz0000", 61 + 5);
  age("status.json.tmp-fresh1", 5);       // a replacement still in progress
  age("other.json.tmp-aB3xY9", 3600);     // another file's
  age("status.json.tmp-toolong1", 3600);  // not a name mkstemp makes
  ASSERT_FALSE(ReplacePluginFile(path, "{}\n").err);
  EXPECT_EQ(testsupport::EntryNames(dir.Path()),
            (std::vector<std::string>{"other.json.tmp-aB3xY9", "status.json", "status.json.tmp-fresh1",
                                      "status.json.tmp-toolong1"}));
}

TEST(ReplacePluginFile, NewFileGetsDefaultModeUnderUmask) {
  testsupport::TempDir dir;
  const std::string path = dir.File("new.json");
  // The umask belongs to the whole process, so it is put back before the first assertion can leave
  // the test.
  const mode_t old = ::umask(022);
  const Error err = ReplacePluginFile(path, "{}\n").err;
  ::umask(old);
  ASSERT_FALSE(err) << err.Text();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // 0644 is 0666 without the bits of 022. A file from mkstemp starts as 0600, so its mode has to
  // be widened on purpose.
  EXPECT_EQ(info.st_mode & 07777, 0644U);
  EXPECT_EQ(testsupport::ReadFile(path), "{}\n");
}

TEST(ReplacePluginFile, MissingFolderFailsToCreate) {
  auto [failed, err] = ReplacePluginFile("/nonexistent-dir/x.json", "{}\n");
  EXPECT_EQ(failed, ReplaceFailure::Create);
  // The message names the path that was asked for, not that of a temporary.
  EXPECT_EQ(err.Text(), "create /nonexistent-dir/x.json: No such file or directory");
  EXPECT_EQ(err.Errno(), ENOENT);
}

}  // namespace
}  // namespace plugin
