#include "dal/share/ShareDal.h"

#include <gtest/gtest.h>

#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"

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
  };
  const Case cases[] = {
      // usershare path in quotes; a directory entry and an empty file are
      // no shares; the printers section is not a user share. Exports: a
      // trailing slash, a tab before the clients, a quoted path, a comment.
      {"share/samba-nfs",
       {Samba("Docs", "/srv/public docs", "Team documents"), Samba("Music", "/home/ann/Music", ""),
        Nfs("data", "/srv/nfs/data"), Nfs("", "/srv/nfs/"), Nfs("8(ro)", "/srv/tabbed\t10.0.0.0/8(ro)"),
        Nfs("shared", "/home/shared")}},
      // No usershare path: the default directory; no exports file.
      {"share/default-dir", {Samba("Public", "/srv/public", "")}},
      {"share/nfs-only", {Nfs("data", "/srv/nfs/data")}},
      {"share/missing-dir", {Nfs("data", "/srv/nfs/data")}},
      {"share/does-not-exist", {}},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    auto [shares, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.fixture;
    EXPECT_EQ(shares, c.want) << c.fixture;
    EXPECT_EQ(machine.log->Text(), "") << c.fixture;
  }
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
