/*
 * Checks the collection of user accounts from passwd, shells and group files. ParsePasswdMap
 * splits the text into fields by account name, and Info turns a machine's files into User records.
 * InfoWithin does the same under a time limit passed in by the caller. The tests separate two
 * kinds of failure: an unreadable passwd file is returned as an error, while a timeout or a fault
 * inside the collector gives an empty list and only a log entry. The user details collector is
 * checked to answer an empty list.
 */
#include "dal/user/UserDal.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "dal/core/TimeBoxes.h"
#include "dal/user/UserDetailsDal.h"
#include "support/FakeMachine.h"
#include "support/GatedFileSystem.h"
#include "support/RecordPrinter.h"

namespace plugin::dal::user {
namespace {

using namespace std::chrono_literals;
using resourceModel::asset::User;

// Expected group names, joined by commas, are compared through DomainName. Members not set here
// keep the defaults of User.
User Account(std::string name, std::string uid, std::string type, std::string groups) {
  User user;
  user.Username = std::move(name);
  user.UserID = std::move(uid);
  user.UserType = std::move(type);
  user.DomainName = std::move(groups);
  return user;
}

// The fixture's passwd holds one account for each rule: root twice (the
// second in capitals), a nologin daemon, shells listed and unlisted in
// /etc/shells, a short line, a name given twice, an account the user
// database refuses (user id not a number) and an empty shell.
TEST(UserCollector, EachPasswdRuleOnAWholeMachine) {
  // An empty log means that the run must log nothing at all, not that the log goes unchecked.
  struct Case {
    std::string fixture;
    std::vector<User> want;
    std::string log;
  };
  // The lists are compared in order, and names are expected in byte order: ROOT comes first
  // because capitals sort before small letters. Both accounts with id 0 have the type root
  // whatever their spelling, and dave is kept although he has no groups.
  const Case cases[] = {
      {"user/basic",
       {Account("ROOT", "0", "root", "root"), Account("alice", "1000", "regular", "alice,adm,sudo"),
        Account("bob", "1001", "regular", "bob,users"), Account("carol", "1003", "regular", "carol,users"),
        Account("dave", "1004", "regular", ""), Account("root", "0", "root", "root")},
       ""},
      // Ids written with leading zeros: the user 42, whose primary group
      // 100 is written 0100 in one file and 100 in the other.
      {"user/numeric-ids",
       {Account("padded", "42", "regular", "staff,team"), Account("plain", "1000", "regular", "plain,team")},
       ""},
      // No /etc/shells and no /etc/group: bash accounts only, no groups.
      {"user/bash-only",
       {Account("ROOT", "0", "root", ""), Account("alice", "1000", "regular", ""),
        Account("carol", "1003", "regular", ""), Account("root", "0", "root", "")},
       "Proceeding with following default shells for identifying users: map[/bin/bash:true]"},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    auto [users, err] = Info(*machine.context);
    EXPECT_FALSE(err) << c.fixture;
    EXPECT_EQ(users, c.want) << c.fixture;
    const std::string log = machine.log->Text();
    if (c.log.empty()) {
      EXPECT_EQ(log, "") << c.fixture;
    } else {
      // Falling back to the default shells must leave a trace: the reason first, then the shells
      // used instead.
      EXPECT_NE(log.find("Could not read supported login shells from /etc/shells file. Error: "), std::string::npos)
          << log;
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST(UserCollector, NoPasswdFileIsTheError) {
  testsupport::FakeMachine machine("user/does-not-exist");
  auto [users, err] = Info(*machine.context);
  EXPECT_TRUE(users.empty());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "could not read /etc/passwd file");
}

TEST(PasswdMap, LinesAndFields) {
  // The name becomes the key and the remaining fields the values. A line without a colon, such as
  // lonely, is left out, bob keeps his single field, and the second alice line replaces the first.
  auto [map, err] = ParsePasswdMap(
      "alice:x:1000:1000::/home/alice:/bin/bash\r\n"
      "lonely\n"
      "\n"
      "bob:x\n"
      "alice:x:1000:1000:Alice:/home/alice:/bin/sh");
  EXPECT_FALSE(err);
  const PasswdMap want{
      {"alice", {"x", "1000", "1000", "Alice", "/home/alice", "/bin/sh"}},
      {"bob", {"x"}},
  };
  EXPECT_EQ(map, want);
  // An empty field becomes a single space, so the three fields after 1:1 all read as a space,
  // whether they were empty or already held one.
  EXPECT_EQ(ParsePasswdMap("a:x:1:1:: :\n").value.at("a"), (std::vector<std::string>{"x", "1", "1", " ", " ", " "}));

  // The line is 70,005 characters long. It makes the whole parse fail, even though the root line
  // before it is good, and the error has the same text as for a missing file.
  const std::string longLine = "long:" + std::string(70000, 'x') + "\n";
  auto [none, tooLong] = ParsePasswdMap("root:x:0:0::/root:/bin/bash\n" + longLine);
  ASSERT_TRUE(tooLong);
  EXPECT_EQ(tooLong.Text(), "could not read /etc/passwd file");
}

TEST(UserCollector, TimeoutAndFaultGiveNoUsersAndNoError) {
  // The real limit is checked here because the rest of the test runs with a shorter one.
  EXPECT_EQ(core::TimeBoxes.Users.limit, 60s);
  // This is a copy, so shortening it to 50ms leaves the shared limit as it is for other tests.
  core::TimeBox box = core::TimeBoxes.Users;
  box.limit = 50ms;

  testsupport::FakeMachine stalled("user/basic");
  // The gate blocks the read of /etc/passwd until Release is called, so the time limit is sure to
  // run out first.
  auto files = std::make_shared<testsupport::GatedFileSystem>(stalled.context->Files, "/etc/passwd",
                                                              testsupport::GatedFileSystem::Gate::Hold);
  stalled.context->Files = files;
  auto [late, lateErr] = InfoWithin(*stalled.context, box);
  EXPECT_TRUE(late.empty());
  EXPECT_FALSE(lateErr);
  EXPECT_NE(stalled.log->Text().find("Unable to fetch Data"), std::string::npos);
  EXPECT_NE(
      stalled.log->Text().find("Timeout occurred while gettig users information.Unable to collect informations in "
                               ":50ms. seconds"),
      std::string::npos)
      << stalled.log->Text();
  // The worker given up at the timeout is still stuck in the read. It is let go and waited for
  // here, so that it does not run on into the next part or past the end of the test.
  files->Release();
  while (core::AbandonedWorkers() != 0) {
    std::this_thread::sleep_for(1ms);
  }

  testsupport::FakeMachine faulty("user/basic");
  faulty.context->Files = std::make_shared<testsupport::GatedFileSystem>(faulty.context->Files, "/etc/passwd",
                                                                         testsupport::GatedFileSystem::Gate::Fault);
  // The injected fault must not escape from Info or come back as its error; its text appears only
  // in the log.
  auto [none, faultErr] = Info(*faulty.context);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(faultErr);
  EXPECT_NE(faulty.log->Text().find("Error while fetching users information,Error is "), std::string::npos)
      << faulty.log->Text();
  EXPECT_NE(faulty.log->Text().find("injected fault reading /etc/passwd"), std::string::npos);
}

// The fixture is the one in which the user collector finds six accounts, so the empty list does
// not come from a lack of users.
TEST(UserDetailsCollector, AnswersAnEmptyList) {
  testsupport::FakeMachine machine("user/basic");
  auto [accounts, err] = userDetails::Info(*machine.context);
  EXPECT_TRUE(accounts.empty());
  EXPECT_FALSE(err);
}

}  // namespace
}  // namespace plugin::dal::user
