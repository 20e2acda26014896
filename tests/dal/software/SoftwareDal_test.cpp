/*
 * Checks how installed packages are collected with dpkg-query or rpm and how the agent's own entry
 * is added. Canned manager output is fed straight to the parsers, then through a fake machine
 * whose commands, log and file tree each test sets up, and the resulting records are compared
 * whole and in order. Expected lists come from shared builders and constants, so a change to a
 * fixture has to be matched there. Three tests run the real dpkg-query as a cross-check and skip
 * themselves where it is not installed.
 */
#include "dal/software/SoftwareDal.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/text/Text.h"
#include "support/FakeMachine.h"
#include "support/Process.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::software {
namespace {

using resourceModel::asset::InstalledSoftware;
using Packages = std::vector<InstalledSoftware>;
namespace fs = std::filesystem;

// The size stays text, just as the manager printed it, so an empty one differs from "0". Leaving
// out the date gives the zero time, which stands for "no install date known".
InstalledSoftware Package(std::string name, std::string version, std::string publisher, std::string size,
                          Time installed = {}) {
  InstalledSoftware package;
  package.Name = std::move(name);
  package.Version = std::move(version);
  package.Publisher = std::move(publisher);
  package.InstalledSizeBytes = std::move(size);
  package.InstallDate = installed;
  return package;
}

// The entry expected when the version comes from the agent's package file: fixed name and
// publisher, no size and no date.
InstalledSoftware Agent(std::string version) {
  return Package("Veltrastack", std::move(version), "Pellucidworx", "");
}

Time At(std::int64_t unixSeconds, std::int32_t nanosecond = 0) {
  return {unixSeconds, nanosecond, 0};
}

// Built from the same format constants the collector uses, since a canned answer is registered for
// a program together with its arguments.
const std::vector<std::string> kDpkgArgs = {"-W", std::string(kDpkgFormat)};
const std::vector<std::string> kRpmArgs = {"-qa", "--queryformat", std::string(kRpmFormat)};
const std::string kAgentQuery(kAgentPackageQuery);

// Must stay above kDpkgPackages: constants of one source file are initialised from top to bottom,
// and DpkgPackages() reads this one.
const std::string kGlibcTeam = "GNU Libc Maintainers <debian-glibc@lists.debian.org>";

// The installed packages of the dpkg database fixture, with the install
// dates of `dates` (by file list name); the removed ("rc"), half configured,
// unpacked and trigger-waiting ones are left out, the ones with an empty
// field kept.
Packages DpkgPackages(const InstallDates& dates = {}) {
  // A name without an entry yields the zero time, so a test lists just the dates it cares about.
  const auto date = [&](const std::string& list) {
    const auto found = dates.find(list);
    return found != dates.end() ? found->second : Time();
  };
  // Keep the order of the fixture, since the vectors are compared element by element. The two
  // libc6 records share name and version and differ by size and by the architecture in their file
  // list name, which is why dates are keyed by that name and not by the package name.
  return {
      Package("adduser", "3.134", "Debian Adduser Developers <adduser@packages.debian.org>", "686", date("adduser")),
      Package("libc6", "2.36-9+deb12u4", kGlibcTeam, "12986", date("libc6:amd64")),
      Package("libc6", "2.36-9+deb12u4", kGlibcTeam, "12213", date("libc6:i386")),
      Package("libc6-armhf-cross", "2.36-8cross1", kGlibcTeam, "", date("libc6-armhf-cross")),
      Package("libfoo", "1.0", "", "12", date("libfoo")),
      Package("openssh-server", "1:9.2p1-2+deb12u2", "Debian OpenSSH Maintainers <debian-ssh@lists.debian.org>", "1898",
              date("openssh-server")),
      Package("systemd", "252.22-1~deb12u1",
              "Debian systemd Maintainers <pkg-systemd-maintainers@lists.alioth.debian.org>", "9513", date("systemd")),
  };
}
const Packages kDpkgPackages = DpkgPackages();
// The rpm dates come from the output itself, as Unix seconds in the fifth field, and not from file
// lists. "(none)" is kept as the publisher, and a record without a size or a date still counts.
const Packages kRpmPackages = {
    Package("bash", "5.1.8", "CentOS Stream", "7738634", At(1696328142)),
    Package("gpg-pubkey", "8483c65d", "(none)", "0", At(1696328301)),
    Package("kernel-core", "5.14.0", "CentOS Stream", ""),
    Package("vim-minimal", "8.2.2637", "CentOS Stream", "1565000"),
};

std::string FixtureText(const std::string& name) {
  return testsupport::ReadFile(testsupport::Fixture("software/" + name));
}

TEST(PackageList, RecordsFromTheQuotedTabSeparatedFormats) {
  struct Case {
    std::string name;
    std::string output;
    PackageManager manager;
    Packages want;
    InstallDates dates = {};
  };
  // Two entries are decoys. The plain "libc6" date must lose to the ones with an architecture, and
  // the linux-image date must not bring in a package that is absent from the expected list.
  const InstallDates dates = {{"adduser", At(1700000000, 123456789)},
                              {"libc6:amd64", At(1700000001)},
                              {"libc6:i386", At(1700000002)},
                              {"libfoo", At(1700000003)},
                              {"systemd", At(1700000004)},
                              {"linux-image-6.1.0-17-amd64", At(1700000005)},
                              {"libc6", At(1)}};
  // Each record carries its own quotes, so after a line break one quote closes a record and the
  // next opens another. For dpkg the fields are name, version, publisher, size, status and file
  // list name: " ii " and " a " are trimmed, so the date under "a", At(7), is found. For rpm the
  // fifth field is the date: 1700000000 is taken, while "-5" and "17e8" leave the zero time but
  // keep the record. A dpkg line with five fields is dropped.
  const Case cases[] = {
      {"dpkg-query", FixtureText("dpkg-query.txt"), PackageManager::Dpkg, kDpkgPackages},
      {"dpkg-query with the dates of the file lists", FixtureText("dpkg-query.txt"), PackageManager::Dpkg,
       DpkgPackages(dates), dates},
      {"rpm", FixtureText("rpm.txt"), PackageManager::Rpm, kRpmPackages},
      {"nothing printed", "", PackageManager::Dpkg, {}},
      {"one record",
       "'tzdata\t2024a-0+deb12u1\tGNU Libc Maintainers <debian-glibc@lists.debian.org>\t2327\tii \ttzdata\n'",
       PackageManager::Dpkg,
       {Package("tzdata", "2024a-0+deb12u1", "GNU Libc Maintainers <debian-glibc@lists.debian.org>", "2327")}},
      {"values trimmed of any white space",
       "'a\t 1 \t\xC2\xA0Jo\xC2\xA0\t 2 \t ii \t a \n'",
       PackageManager::Dpkg,
       {Package("a", "1", "Jo", "2", At(7))},
       {{"a", At(7)}}},
      {"every field but the name empty", "'a\t\t\t\t\t\n'", PackageManager::Dpkg, {Package("a", "", "", "")}},
      {"too few fields", "'a\t1\tM\t2\tii \n''b\t1\tM\t2\n'", PackageManager::Dpkg, {}},
      {"a file list under the plain name when the one of the architecture is missing",
       "'a\t1\tM\t2\tii \ta:armhf\n'",
       PackageManager::Dpkg,
       {Package("a", "1", "M", "2", At(9))},
       {{"a", At(9)}}},
      {"an overlong line ends the list",
       "'a\t1\tM\t2\tii \ta\n''" + std::string(70000, 'x') + "\t1\tM\t2\tii \tx\n''c\t1\tM\t2\tii \tc\n'",
       PackageManager::Dpkg,
       {Package("a", "1", "M", "2")}},
      {"carriage returns and extra fields",
       "'a\t1\tM\t2\t1700000000\tmore\r\n''b\t2\tN\t3\t-5\r\n''c\t3\tO\t4\t17e8\r\n'",
       PackageManager::Rpm,
       {Package("a", "1", "M", "2", At(1700000000)), Package("b", "2", "N", "3"), Package("c", "3", "O", "4")}},
  };
  for (const Case& c : cases) {
    // As captured: in one block, or cut anywhere, lines across blocks too.
    for (const std::size_t size : {c.output.size(), std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
      // With no output the block size is 0 as well, but the loop below is then not entered, so the
      // step of 0 cannot hang it and the list of blocks stays empty.
      std::vector<std::string> blocks;
      for (std::size_t at = 0; at < c.output.size(); at += size) {
        blocks.push_back(c.output.substr(at, size));
      }
      // Starts as true so that a parser that forgets to set it is caught wherever the agent is not
      // listed.
      bool listsAgent = true;
      EXPECT_EQ(ParsePackageList(std::move(blocks), c.manager, c.dates, &listsAgent), c.want) << c.name << size;
      // The flag worked out block by block has to agree with a search of the uncut text, even when
      // a name is split between two blocks.
      EXPECT_EQ(listsAgent, ListsAgent(c.output)) << c.name << size;
    }
  }
}

// The line is parsed by the shell, so callers must quote whatever should reach the program
// unchanged.
testsupport::ProcessResult Shell(const std::string& line) {
  return testsupport::RunProcess({"/bin/sh", "-c", line}, testsupport::ProcessOptions{});
}

bool HasDpkgQuery() {
  return Shell("command -v dpkg-query").exitStatus == 0;
}

// The capture stays what the real dpkg-query prints over the database.
TEST(PackageList, FixtureIsWhatDpkgQueryPrintsOverTheDatabase) {
  if (!HasDpkgQuery()) {
    GTEST_SKIP() << "dpkg-query is not installed";
  }
  // The extra "sh" becomes $0, so "$@" begins at --admindir. Passing the format as an argument
  // keeps the shell from parsing its quotes and ${...} fields, which matters because the output is
  // compared byte for byte. Warnings are discarded.
  const auto run = testsupport::RunProcess(
      {"/bin/sh", "-c", "exec dpkg-query \"$@\" 2>/dev/null", "sh",
       "--admindir=" + testsupport::Fixture("software/dpkg-database"), "-W", std::string(kDpkgFormat)},
      testsupport::ProcessOptions{});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, FixtureText("dpkg-query.txt"));
}

TEST(AgentPackageFile, ReadsTheTopLevelVersionInAnyCase) {
  struct Case {
    std::string content;
    std::string want;
  };
  // The last matching member wins, so "1" followed by "2" gives "2", but a null leaves the earlier
  // value alone. Nested members are ignored. Text that breaks off keeps what was read before the
  // break, and a number as the version ends with an empty one even though a string follows.
  const Case cases[] = {
      {R"({"version":"1.2.3"})", "1.2.3"},
      {R"({"Version":"3.0.1"})", "3.0.1"},
      {R"({"VERSION":"1","version":"2"})", "2"},
      {R"({"channel":{"version":"9"},"list":[1,{"version":"8"}],"version":"2.0.0"})", "2.0.0"},
      {R"({"version":"1.0.0","version":null})", "1.0.0"},
      {R"({"version":"1.0.0", "broken)", "1.0.0"},
      {R"({"version":"4.5.6"} {"version":"7"})", "4.5.6"},
      {R"({"version":5,"Version":"6"})", ""},
      {R"(null)", ""},
      {R"(["version","1.2.3"])", ""},
      {R"("1.2.3")", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    AgentPackages packages;
    // The result tests false for broken and empty text too, so the version alone shows whether
    // something was found.
    EXPECT_FALSE(UnmarshalJSONForVeltrastackCfg(c.content, packages)) << c.content;
    EXPECT_EQ(packages.Version, c.want) << c.content;
  }
}

TEST(AgentPackageFile, FirstThreeNumberGroup) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"2.4.17", "2.4.17"},
      {"2.4.17 (build 311, 2024-05-02)", "2.4.17"},
      {"v10.20.30.40", "10.20.30"},
      {"release 1-2_3", "1-2_3"},
      {"12345", "12345"},  // digits stand in for the separators too
      {"1\xC3\xA9"
       "2\xC3\xA9"
       "3",
       "1\xC3\xA9"
       "2\xC3\xA9"
       "3"},  // a separator is a whole character
      {"1.2", ""},
      {"1.2\n3", ""},
      {"a1.b2.3", ""},
      {"beta", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstVersionNumber(c.text), c.want) << c.text;
  }
}

// A package manager's answer: its output, or the failure a missing program
// or one printing only to its error output gives.
struct Answer {
  // False leaves the command unregistered with the fake environment, which plays a program that
  // cannot be started.
  bool canned = false;
  std::string out;
  std::string err;
};
Answer Prints(std::string out) {
  return {true, std::move(out), ""};
}
// The text must not be empty: Can() takes an empty error as success, and the command would then
// seem to have printed nothing.
Answer Fails(std::string err) {
  return {true, "", std::move(err)};
}
const Answer kMissing{};

void Can(testsupport::FakeEnv& env, const std::string& program, const std::vector<std::string>& args,
         const Answer& answer) {
  if (answer.canned) {
    env.SetCommand(program, args, answer.out, answer.err.empty() ? Error() : MakeError(answer.err));
  }
}

// The log's records above Debug.
std::string AboveDebug(const std::string& log) {
  // Records are told apart by the text " DEBUG ", so a message containing that text would be
  // dropped as well.
  std::string kept;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" DEBUG ") == std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

TEST(InstalledSoftwareCollector, PackageListsAndTheAgentsEntry) {
  // An empty wantErr or wantLog demands that there be no error, or nothing logged above Debug. A
  // filled one is compared as the start of the error, or as a part of the log.
  struct Case {
    std::string name;
    std::string fixture;
    Answer dpkg;
    Answer rpm;
    Answer agentQuery;
    Packages want;
    std::string wantErr;
    std::string wantLog;
  };
  const std::string dpkgOut = FixtureText("dpkg-query.txt");
  const std::string rpmOut = FixtureText("rpm.txt");
  // The entry from the package file goes after the manager's packages, hence the push to the end.
  const Packages dpkgWithAgent = [&] {
    Packages p = kDpkgPackages;
    p.push_back(Agent("2.4.17"));
    return p;
  }();
  // dpkg's list with the agent's package in it, in a state of `status`.
  const auto withAgentPackage = [&](const std::string& status) {
    // The added record opens with its own quote, right after the one that closes the fixture's
    // last record.
    return dpkgOut + "'veltrastack-agent\t2.4.17-1\tPellucidworx\t310\t" + status + "\tveltrastack-agent\n'";
  };
  // Besides the list, dpkg's output decides whether the agent is registered. With "rc " the
  // package is left out of the list yet still counts as registered, so no entry is added from the
  // package file either.
  const Case cases[] = {
      {"agent registered as a package: listed once, from dpkg", "software/agent-with-build-text",
       Prints(withAgentPackage("ii ")), kMissing, kMissing,
       [&] {
         Packages p = kDpkgPackages;
         // The version is the package's "2.4.17-1", not the "2.4.17" read from the file, which
         // shows where the entry came from.
         p.push_back(Package("veltrastack-agent", "2.4.17-1", "Pellucidworx", "310"));
         return p;
       }(),
       "", ""},
      {"agent's package removed, its configuration left: still registered, as the query finds it",
       "software/agent-with-build-text", Prints(withAgentPackage("rc ")), kMissing, kMissing, kDpkgPackages, "", ""},
      {"agent not registered: its entry from the package file", "software/agent-with-build-text", Prints(dpkgOut),
       kMissing, kMissing, dpkgWithAgent, "", ""},
      {"member spelt Version", "software/agent-capital-version", Prints(dpkgOut), kMissing, kMissing,
       [&] {
         Packages p = kDpkgPackages;
         p.push_back(Agent("3.0.1"));
         return p;
       }(),
       "", ""},
      {"version without three numbers", "software/agent-no-number", Prints(dpkgOut), kMissing, kMissing,
       [&] {
         Packages p = kDpkgPackages;
         // A package file without a usable number still gives an entry, with an empty version. A
         // missing file gives none.
         p.push_back(Agent(""));
         return p;
       }(),
       "", ""},
      {"no package file: logged, list without the agent", "software/no-agent", Prints(dpkgOut), kMissing, kMissing,
       kDpkgPackages, "", "Issue occurred while getting custom installed softwares. Reason : "},
      {"rpm when dpkg-query is missing", "software/agent-with-build-text", kMissing, Prints(rpmOut),
       Fails("exit status 1"),
       [&] {
         // A failing query means "not registered", not a failed collection, so the entry from the
         // file is added.
         Packages p = kRpmPackages;
         p.push_back(Agent("2.4.17"));
         return p;
       }(),
       "", ""},
      {"rpm, agent registered by the query", "software/agent-with-build-text", kMissing, Prints(rpmOut),
       Prints("veltrastack-agent\t2.4.17-1"), kRpmPackages, "", ""},
      {"rpm, blank query output counts as not registered", "software/agent-with-build-text", kMissing, Prints(rpmOut),
       Prints("  \n"),
       [&] {
         Packages p = kRpmPackages;
         p.push_back(Agent("2.4.17"));
         return p;
       }(),
       "", ""},
      {"rpm when dpkg-query prints only errors", "software/no-agent", Fails("dpkg-query: no packages found\n"),
       Prints(rpmOut), kMissing, kRpmPackages, "", "Issue occurred while getting custom installed softwares"},
      {"dpkg-query printing nothing is an empty list",
       "software/agent-no-number",
       Prints(""),
       Prints(rpmOut),
       kMissing,
       {Agent("")},
       "",
       ""},
      {"neither package manager: rpm's error, agent not looked for",
       "software/agent-with-build-text",
       kMissing,
       Fails("rpm: command failed\n"),
       kMissing,
       {},
       "rpm: command failed\n",
       ""},
      {"neither installed",
       "software/agent-with-build-text",
       kMissing,
       kMissing,
       Prints("veltrastack"),
       {},
       "start rpm -qa --queryformat",
       ""},
  };
  for (const Case& c : cases) {
    testsupport::FakeMachine machine(c.fixture);
    Can(*machine.env, "dpkg-query", kDpkgArgs, c.dpkg);
    Can(*machine.env, "rpm", kRpmArgs, c.rpm);
    // Unlike the two managers, the agent query is registered as one whole shell line, and that
    // same line is looked up in the recorded calls below.
    if (c.agentQuery.canned) {
      machine.env->SetBash(kAgentQuery, c.agentQuery.out,
                           c.agentQuery.err.empty() ? Error() : MakeError(c.agentQuery.err));
    }
    auto [packages, err] = CollectInstalledSoftware(*machine.context);
    EXPECT_EQ(packages, c.want) << c.name;
    if (c.wantErr.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Text();
    } else {
      EXPECT_TRUE(err.Text().starts_with(c.wantErr)) << c.name << ": " << err.Text();
    }
    const std::string log = machine.log->Text();
    if (c.wantLog.empty()) {
      // No install dates where dpkg's info folder is missing: told at Debug only.
      EXPECT_EQ(AboveDebug(log), "") << c.name;
    } else {
      EXPECT_NE(log.find(c.wantLog), std::string::npos) << c.name << ": " << log;
    }
    // The agent is looked for only after a package list was read, and
    // dpkg's list answers the query without a second run.
    const auto calls = machine.env->Calls();
    const bool queried = std::find(calls.begin(), calls.end(), kAgentQuery) != calls.end();
    // Output may be empty here: dpkg-query that succeeds and prints nothing still counts as having
    // answered, so rpm's canned list must not be used.
    const bool dpkgListed = c.dpkg.canned && c.dpkg.err.empty();
    // When dpkg-query prints only errors and rpm succeeds, err is unset and dpkgListed is false,
    // so the query must have run. When both managers fail, err is set and it must not have.
    EXPECT_EQ(queried, !err && !dpkgListed) << c.name;
  }
}

// A final line break adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Gives one field more than there are tabs, so empty fields keep their place: "a\t" gives "a" and
// "", and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

// Sets access and modification time alike. A failed ASSERT leaves just this helper, so the calling
// test carries on with the wrong time.
void SetModTime(const std::string& path, const Time& when) {
  const timespec times[2] = {{when.UnixSeconds(), when.Nanosecond()}, {when.UnixSeconds(), when.Nanosecond()}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(InstalledSoftwareCollector, InstallDatesFromTheFileListsOfDpkgsDatabase) {
  testsupport::TempDir root;
  // The temporary folder serves as the root of the fake machine, so this path has to mirror dpkg's
  // real info folder.
  const fs::path info = root.Path() / "var/lib/dpkg/info";
  fs::create_directories(info);
  // The fraction of a second in the first date checks that nanoseconds are carried over.
  // openssh-server is left out on purpose and must end up with the zero time.
  const InstallDates dates = {{"adduser", At(1690000000, 250000000)},
                              {"libc6:amd64", At(1690000100)},
                              {"libc6:i386", At(1690000200)},
                              {"libfoo", At(1690000300)},
                              {"systemd", At(1690000400)}};
  for (const auto& [name, when] : dates) {
    testsupport::WriteFile((info / (name + ".list")).string(), "/.\n/usr\n");
    // Has to come after the write, which would itself set the modification time to now.
    SetModTime((info / (name + ".list")).string(), when);
  }
  // The database's other files tell nothing: a package without a file list
  // keeps the zero time.
  testsupport::WriteFile((info / "openssh-server.md5sums").string(), "");
  // A distinct time on this file would show up in the openssh-server record if files other than
  // .list were read.
  SetModTime((info / "openssh-server.md5sums").string(), At(1690000500));
  testsupport::WriteFile((info / "linux-image-6.1.0-17-amd64.postrm").string(), "");

  testsupport::FakeMachine machine(root.Path().string());
  machine.env->SetCommand("dpkg-query", kDpkgArgs, FixtureText("dpkg-query.txt"));
  auto [packages, err] = getInstalledSoftware(*machine.context);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_EQ(packages, DpkgPackages(dates));
  // Comparing the whole call list also rules out rpm and the agent query, since
  // getInstalledSoftware is expected to stop at the package list.
  EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{"dpkg-query -W " + std::string(kDpkgFormat)})
      << "no command per package";
  // Not even a Debug record is expected, because the info folder exists here.
  EXPECT_EQ(machine.log->Text(), "");
}

// The agent query's answer read from dpkg's list is the query's own: the
// fixture database with one more package each time, run through the real
// dpkg-query and grep.
TEST(PackageList, AgentFoundInTheListAsTheQueryFindsIt) {
  if (!HasDpkgQuery()) {
    GTEST_SKIP() << "dpkg-query is not installed";
  }
  const std::string status = FixtureText("dpkg-database/status");
  struct Case {
    std::string name;
    std::string stanza;
  };
  // The blank line at the end closes the stanza. multiArch, when given, must be a full line with
  // its own line break, as it is inserted as is.
  const auto stanza = [](const std::string& package, const std::string& state, const std::string& version,
                         const std::string& maintainer, const std::string& multiArch = "") {
    return "Package: " + package + "\nStatus: " + state + "\nMaintainer: " + maintainer + "\nArchitecture: armhf\n" +
           multiArch + "Version: " + version + "\nDescription: x\n\n";
  };
  // No expected answers are listed: the real query decides each case, and ListsAgent has to agree
  // with it.
  const Case cases[] = {
      {"none", ""},
      {"installed", stanza("veltrastack-agent", "install ok installed", "2.4.17-1", "Pellucidworx <a@b>")},
      {"name in another letter case", stanza("VeltraStack", "install ok installed", "1", "x <a@b>")},
      {"removed, configuration left", stanza("veltrastack-agent", "deinstall ok config-files", "2", "x <a@b>")},
      {"purged", stanza("veltrastack-agent", "purge ok not-installed", "2", "x <a@b>")},
      {"half installed", stanza("veltrastack-agent", "install ok half-installed", "2", "x <a@b>")},
      {"named in the version", stanza("agent", "install ok installed", "1.0+veltrastack3", "x <a@b>")},
      {"named by the maintainer only", stanza("agent", "install ok installed", "1.0", "Veltrastack <a@b>")},
      {"multi-arch", stanza("libveltrastack", "install ok installed", "1", "x <a@b>", "Multi-Arch: same\n")},
  };
  for (const Case& c : cases) {
    testsupport::TempDir admin;
    testsupport::WriteFile((admin.Path() / "status").string(), status + "\n" + c.stanza);
    // Without a format, dpkg-query -W prints just name and version, so grep can match the agent's
    // name in a version but not in a maintainer.
    const std::string query = "dpkg-query --admindir='" + admin.Path().string() + "' -W";
    const auto listed = Shell(query + " " + std::string(kDpkgFormat) + " 2>/dev/null");
    ASSERT_EQ(listed.exitStatus, 0) << c.name << ": " << listed.err;
    // The exit status is left unchecked, because grep returns 1 when nothing matches. Whether
    // anything was printed is the answer.
    const auto found = Shell(query + " 2>/dev/null | grep -i Veltrastack");
    EXPECT_EQ(ListsAgent(listed.out), !text::TrimSpace(found.out).empty()) << c.name << "\n" << listed.out;
  }
}

// On a machine with dpkg, the list is the package manager's own: every
// installed package, line for line, with the modification time of its file
// list in UTC as its install date.
TEST(InstalledSoftwareCollector, MatchesTheRealPackageManager) {
  if (!HasDpkgQuery()) {
    GTEST_SKIP() << "dpkg-query is not installed";
  }
  // The single quotes keep the shell from expanding ${Package} and the others, and the doubled
  // backslashes let dpkg-query itself turn \t and \n into tabs and line breaks.
  const auto listing = Shell(
      "dpkg-query -W -f "
      "'${Package}\\t${Version}\\t${Maintainer}\\t${Installed-Size}\\t${Status}\\t${binary:Package}\\n'");
  ASSERT_EQ(listing.exitStatus, 0) << listing.err;
  // No value means there is no such file list, which lets the caller try another name before
  // settling for the zero time.
  const auto modTime = [](const std::string& list) -> std::optional<Time> {
    struct stat st {};
    if (::stat((std::string(kDpkgInfoDir) + "/" + list + ".list").c_str(), &st) != 0) {
      return std::nullopt;
    }
    return Time(st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0);
  };

  Packages want;
  bool anyDate = false;
  for (const std::string& line : Lines(listing.out)) {
    std::vector<std::string> f = Fields(line);
    for (std::string& field : f) {
      field = std::string(text::TrimSpace(field));
    }
    // The fields are used by position from here on, so a line that splits differently must stop
    // the test.
    ASSERT_EQ(f.size(), 6U) << line;
    // "install ok installed", "hold ok installed"; not "deinstall ok
    // config-files" nor "install ok half-installed".
    if (!f[4].ends_with(" installed")) {
      continue;
    }
    // The name with an architecture, such as "libc6:amd64", is tried first and the plain name
    // second, the same order the parser is held to.
    const std::optional<Time> date = modTime(f[5]) ? modTime(f[5]) : modTime(f[0]);
    anyDate = anyDate || date.has_value();
    want.push_back(Package(f[0], f[1], f[2], f[3], date.value_or(Time())));
  }
  // Without a single date the comparison below would pass on zero times alone and prove nothing
  // about dates.
  EXPECT_TRUE(anyDate) << "no package has a file list";

  auto machine = std::make_shared<core::MachineContext>(*core::LocalMachine());
  auto [packages, err] = getInstalledSoftware(*machine);
  ASSERT_FALSE(err) << err.Text();
  // Stops the test on a mismatch, since the loop indexes both lists with the same i and could
  // otherwise read past the end of the shorter one.
  ASSERT_EQ(packages.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(packages[i], want[i]) << i;
  }
}

}  // namespace
}  // namespace plugin::dal::software
