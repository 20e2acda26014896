#include "dal/share/ShareDal.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::share {
namespace {

using resourceModel::asset::Share;

Share Samba(std::string name, std::string path, std::string comment) {
  Share share;
  share.Name = std::move(name);
  share.Path = std::move(path);
  share.Caption = comment;
  share.Description = std::move(comment);
  return share;
}

Share Nfs(std::string name, std::string path) {
  Share share;
  share.Name = std::move(name);
  share.Path = std::move(path);
  return share;
}

TEST(ShareCollector, SambaUserSharesThenNfsExports) {
  struct Case {
    std::string fixture;
    std::vector<Share> want;
    std::string skipped;  // the user-share entry logged as skipped, if any
  };
  const Case cases[] = {
      // usershare path in quotes; a directory entry and an empty file are
      // no shares; the printers section is not a user share. Exports: a
      // trailing slash, a tab before the clients, a quoted path, a comment.
      {"share/samba-nfs",
       {Samba("Docs", "/srv/public docs", "Team documents"), Samba("Music", "/home/ann/Music", ""),
        Nfs("data", "/srv/nfs/data"), Nfs("", "/srv/nfs/"), Nfs("tabbed", "/srv/tabbed"),
        Nfs("shared", "/home/shared")},
       "/data/usershares/backup.d: not a regular file"},
      // No usershare path: the default directory; no exports file.
      {"share/default-dir", {Samba("Public", "/srv/public", "")}, ""},
      {"share/nfs-only", {Nfs("data", "/srv/nfs/data")}, ""},
      {"share/missing-dir", {Nfs("data", "/srv/nfs/data")}, ""},
      {"share/does-not-exist", {}, ""},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    auto [shares, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.fixture;
    EXPECT_EQ(shares, c.want) << c.fixture;
    const std::string log = machine.log->Text();
    if (c.skipped.empty()) {
      EXPECT_EQ(log, "") << c.fixture;
    } else {
      EXPECT_NE(log.find("User share entry skipped : " + c.skipped), std::string::npos) << log;
    }
  }
}

// Export lines whose directory is followed by any white space: the
// directory alone is the share.
TEST(ShareCollector, ExportDirectoryEndsAtAnyWhiteSpace) {
  procParser::Config config;
  config.ParserMode = procParser::ModeSeparator;
  config.Separator = " ";
  auto parser = procParser::ParserFactory().GetParser();
  StringReader reader(
      "/srv/a\t10.0.0.0/8(ro)\n"
      "/srv/b\t\t*(rw) host(ro)\n"
      "/srv/c\v*(ro)\n"
      "/srv/d\f*(ro)\n"
      "/srv/e\r\n"
      "/srv/f\n");
  auto [exports, err] = parser->Parse(config, reader);
  ASSERT_FALSE(err);
  EXPECT_EQ(NfsSharesFromData(exports),
            (std::vector<Share>{Nfs("a", "/srv/a"), Nfs("b", "/srv/b"), Nfs("c", "/srv/c"), Nfs("d", "/srv/d"),
                                Nfs("e", "/srv/e"), Nfs("f", "/srv/f")}));
}

// The user-share folder is writable by the members of Samba's share group,
// and the plugin runs as root. Entries a member planted there that lead
// elsewhere (links to a root-only file or to a device, a hard link to a
// root-only file), or that are no plain small file (a FIFO, a huge file),
// are skipped and said so at Debug; the member's own share still counts.
TEST(ShareCollector, PlantedUserShareEntriesAreNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "planting as another user needs root";
  }
  namespace fs = std::filesystem;
  constexpr uid_t kMember = 4242;
  testsupport::TempDir root;
  fs::create_directories(root.Path() / "etc/samba");
  testsupport::WriteFile(root.File("etc/samba/smb.conf"), "[global]\nusershare path = /shares\n");
  const std::string shares = root.File("shares");
  fs::create_directories(shares);
  ASSERT_EQ(::chmod(shares.c_str(), 01770), 0);
  const std::string victim = root.File("shadow");
  testsupport::WriteFile(victim, "sharename=stolen\npath=/root\ncomment=secret\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);

  auto plant = [&](const std::string& name) {
    const std::string path = shares + "/" + name;
    EXPECT_EQ(::lchown(path.c_str(), kMember, kMember), 0) << name;
  };
  testsupport::WriteFile(shares + "/own", "sharename=Own\npath=/home/member/own\ncomment=mine\n");
  plant("own");
  fs::create_symlink(victim, shares + "/to-root-file");
  plant("to-root-file");
  fs::create_symlink("/dev/ptmx", shares + "/to-device");
  plant("to-device");
  ASSERT_EQ(::link(victim.c_str(), (shares + "/hard").c_str()), 0);
  ASSERT_EQ(::mkfifo((shares + "/fifo").c_str(), 0666), 0);
  plant("fifo");
  testsupport::WriteFile(shares + "/huge", "sharename=Huge\npath=/srv/huge\n" + std::string(64 * 1024, '#'));
  plant("huge");

  testsupport::FakeMachine machine(root.Path().string());
  auto [found, err] = sambaGetAll(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(found, (std::vector<Share>{Samba("Own", "/home/member/own", "mine")}));
  const std::string log = machine.log->Text();
  for (const std::string skipped :
       {"/shares/fifo: not a regular file", "/shares/hard: a file with other names (hard links) is not read",
        "/shares/huge: larger than 10240 bytes", "/shares/to-device: symbolic link not followed",
        "/shares/to-root-file: symbolic link not followed"}) {
    EXPECT_NE(log.find(skipped), std::string::npos) << skipped << "\n" << log;
  }
  std::size_t lines = 0;
  for (std::size_t at = log.find("DEBUG  User share entry skipped : "); at != std::string::npos;
       at = log.find("DEBUG  User share entry skipped : ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 5U) << log;
  EXPECT_EQ(log.find("stolen"), std::string::npos);
}

TEST(ShareCollector, AnUnreadableUserShareDirectoryIsTheSambaError) {
  testsupport::FakeMachine machine("share/missing-dir");
  auto [files, err] = getSharedFilesInfo(*machine.context);
  EXPECT_TRUE(err);
  auto [samba, sambaErr] = sambaGetAll(*machine.context);
  EXPECT_TRUE(samba.empty());
  EXPECT_TRUE(sambaErr);
  testsupport::FakeMachine without("share/nfs-only");
  auto [none, noneErr] = getSharedFilesInfo(*without.context);
  EXPECT_FALSE(noneErr) << "no Samba is no error";
  EXPECT_TRUE(none.Directory.empty());
}

}  // namespace
}  // namespace plugin::dal::share
