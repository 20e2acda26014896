/*
 * Checks how passwd and group text becomes entries, ids and lookups, with the C library's reading
 * of these files as the yardstick. The parsers take one line or one field, FindUserId walks a
 * whole passwd text by id, and the two databases answer by name and by membership. A user found by
 * UserDatabase is the input that GroupDatabase needs, since the primary group comes from the
 * passwd entry. Text literals feed these tests except the last, which reads a recorded machine
 * folder through the file system interface.
 */
#include "dal/accounts/AccountDatabase.h"

#include <gtest/gtest.h>

namespace plugin::dal::accounts {

// Shown by the test framework when a comparison fails.
std::ostream& operator<<(std::ostream& out, const PasswdEntry& e) {
  // Has to stay outside the unnamed namespace: the framework finds it through the type of its
  // argument, and that lookup does not enter unnamed namespaces.
  return out << e.Name << ':' << e.Uid << ':' << e.Gid << ':' << e.Comment << ':' << e.Home << ':' << e.Shell;
}

namespace {

TEST(PasswdEntry, LinesAsTheCLibraryReadsThem) {
  struct Case {
    std::string name;
    std::string line;
    std::optional<PasswdEntry> want;
  };
  // A line needs seven fields, and the second, the password, is dropped. "::0:0:::" has six
  // colons, so it is a full entry of empty texts, while the line ending at "/h" has only six
  // fields and gives nothing.
  const Case cases[] = {
      {"all fields", "ann:x:10:20:Ann Lee,Room 4:/home/ann:/bin/bash",
       PasswdEntry{"ann", 10, 20, "Ann Lee,Room 4", "/home/ann", "/bin/bash"}},
      {"blanks and a carriage return around the line", " \tann:x:10:20:c:/h:/bin/sh \r",
       PasswdEntry{"ann", 10, 20, "c", "/h", "/bin/sh"}},
      {"the shell keeps any further colons", "ann:x:10:20:c:/h:/bin/sh:more",
       PasswdEntry{"ann", 10, 20, "c", "/h", "/bin/sh:more"}},
      {"empty fields", "::0:0:::", PasswdEntry{"", 0, 0, "", "", ""}},
      {"six fields", "ann:x:10:20:c:/h", std::nullopt},
      {"group id not a number", "ben:x:12:ben:c:/home/ben:/bin/bash", std::nullopt},
      {"user id empty", "ben:x::12:c:/home/ben:/bin/bash", std::nullopt},
      {"comment", "# ann:x:10:20:c:/h:/bin/sh", std::nullopt},
      {"compatibility entry after blanks", "  +nis:x:5:5::/:/bin/bash", std::nullopt},
      {"blank", " \t", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePasswdEntry(c.line), c.want) << c.name;
  }
  // The full name is the comment field up to its first comma, so the room and the number after it
  // are cut off.
  EXPECT_EQ(ParsePasswdEntry("a:x:1:1:Ann Lee,Room 4,555:/h:/s")->FullName(), "Ann Lee");
  // The id 050 is read as decimal 50, not as octal 40. What follows the third colon is kept whole
  // as the member text, further colons included, and only the carriage return at the end is
  // trimmed.
  EXPECT_EQ(ParseGroupEntry(" staff:x:050:ann,bob:extra\r"), (GroupEntry{"staff", 50, "ann,bob:extra"}));
  EXPECT_EQ(ParseGroupEntry(":x:50:ann"), std::nullopt) << "a group needs a name";
  EXPECT_EQ(ParseGroupEntry("staff:x:50"), std::nullopt);
}

// The first entry of the id, as getpwuid finds it: short lines, entries
// whose group id is no number and compatibility entries come first in the
// file and are passed over.
TEST(PasswdEntry, FindUserIdTakesTheFirstEntryOfTheId) {
  // For id 4000 the first line has five fields, the second a group id that is no number and the
  // third a leading minus after blanks, so "padded" is the first usable entry: its " 04000" reads
  // as 4000. The line "later" has the same id and must not be reached.
  const std::string passwd =
      "short:x:4000:4000:Short\n"
      "nogid:x:4000:staff:No Group:/home/nogid:/bin/sh\n"
      "  -old:x:4000:4000:Old:/:/bin/sh\n"
      "padded:x: 04000:4000:Padded,Room 1:/home/padded:/bin/bash\r\n"
      "later:x:4000:4000:Later:/home/later:/bin/bash\n"
      "wraps:x:-1:0:Wraps:/:/bin/sh\n"
      "clamped:x:99999999999:0:Clamped:/:/bin/sh\n";
  EXPECT_EQ(FindUserId(passwd, 4000),
            (PasswdEntry{"padded", 4000, 4000, "Padded,Room 1", "/home/padded", "/bin/bash"}));
  // Two entries end up with this id: -1 wraps to 4294967295 and 99999999999 is held at the same
  // maximum. The one that stands first in the text is returned.
  EXPECT_EQ(FindUserId(passwd, 4294967295U)->Name, "wraps");
  EXPECT_EQ(FindUserId(passwd, 1), std::nullopt);
  EXPECT_EQ(FindUserId("", 0), std::nullopt);
}

TEST(UserDatabase, LookupsReadTheFilesLikeTheCLibrary) {
  // Lookup goes by name, so the second "ann" with ids 11 and 21 is hidden by the first. The ids of
  // "cid" have leading zeros and come out as 42 and 7.
  const UserDatabase passwd(
      "# comment\n"
      "  +nis:x:5:5::/:/bin/bash\n"
      "ann:x:10:20:first:/home/ann:/bin/bash\n"
      "ann:x:11:21:second:/home/ann:/bin/bash\n"
      "ben:x:12:ben:/home/ben:/bin/bash\n"
      "cid:x:0042:007:padded:/home/cid:/bin/bash\n");
  EXPECT_EQ(passwd.Lookup("ann"), (SystemUser{"ann", 10, 20})) << "the first entry wins";
  EXPECT_EQ(passwd.Lookup("ben"), std::nullopt) << "group id not a number";
  EXPECT_EQ(passwd.Lookup("cid"), (SystemUser{"cid", 42, 7}));
  EXPECT_EQ(passwd.Lookup("+nis"), std::nullopt);
  EXPECT_EQ(passwd.Lookup("nobody"), std::nullopt);

  // For ann with primary group 20, the ids gathered are 20, then 30, 34 and 35 from member lists.
  // "wrong" is left out because its member text is "ann:extra", "-old" is a compatibility entry,
  // and "anna" is a different name. "own" and "primary-padded" repeat 20, and "last" names ann
  // twice, yet each id appears once.
  const GroupDatabase group(
      "first:x:20:\n"
      "twins:x:30:annie,ann\n"
      "wrong:x:31:ann:extra\n"
      "-old:x:32:ann\n"
      "prefix:x:33:anna\n"
      "own:x:20:ann\n"
      "last:x:34:bob,ann,ann\n"
      "padded:x:0035:ann\n"
      "primary-padded:x:020:ann\n");
  const SystemUser ann{"ann", 10, 20};
  EXPECT_EQ(group.GroupIds(ann), (std::vector<std::uint32_t>{20, 30, 34, 35}));
  EXPECT_EQ(group.Name(20), "first");
  EXPECT_EQ(group.Name(31), "wrong") << "a name needs no well-formed member list";
  EXPECT_EQ(group.Name(35), "padded");
  EXPECT_EQ(group.Name(99), std::nullopt);
  // An id shared by several entries is named after the first of them, so 20 gives "first" and not
  // "own".
  EXPECT_EQ(group.JoinedNames(ann), "first,twins,last,padded");
  EXPECT_EQ(group.JoinedNames(SystemUser{"zoe", 1, 99}), "") << "no entry for the primary group";
}

TEST(UserDatabase, IdsAreNumbersAsTheCLibraryReadsThem) {
  struct Case {
    std::string field;
    std::optional<std::uint32_t> want;
  };
  // Blanks and a sign may lead, but nothing may follow the digits, and the base is ten: "0042" is
  // 42 and "0x10" is refused. Too large a value is held at 4294967295, while a negative one wraps,
  // so "-2" becomes 4294967296 - 2 = 4294967294.
  const Case cases[] = {
      {"0", 0U},
      {"1000", 1000U},
      {"0042", 42U},
      {"+42", 42U},
      {" \t42", 42U},
      {"4294967295", 4294967295U},
      {"4294967296", 4294967295U},
      {"99999999999999999999999", 4294967295U},
      {"-1", 4294967295U},
      {"-2", 4294967294U},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"42 ", std::nullopt},
      {"4x", std::nullopt},
      {"0x10", std::nullopt},
      {"none", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseId(c.field), c.want) << "'" << c.field << "'";
  }
}

TEST(AccountFiles, ReadThroughTheFileSystemSeam) {
  // The reader asks for its usual absolute path, and the rooted file system resolves it below the
  // fixture folder, so the accounts of the computer running the test play no part.
  const env::RootedFileSystem files(std::string(ASSET_TEST_FIXTURES) + "/os/machines/fedora-utc", env::GetFileSystem());
  auto [passwd, err] = ReadPasswd(files);
  EXPECT_FALSE(err);
  EXPECT_EQ(FindUserId(passwd, 4000)->FullName(), "Asha Rao");
  auto [group, groupErr] = ReadGroup(files);
  // This fixture gives no group file, so the read must fail, and the error has to name the path
  // that was asked for.
  ASSERT_TRUE(groupErr);
  EXPECT_NE(groupErr.Text().find("/etc/group"), std::string::npos) << groupErr.Text();
}

}  // namespace
}  // namespace plugin::dal::accounts
