#include "dal/software/SoftwareDal.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/text/Text.h"
#include "support/FakeMachine.h"
#include "support/Process.h"
#include "support/RecordPrinter.h"
#include "support/TestSupport.h"

namespace plugin::dal::software {
namespace {

using resourceModel::asset::InstalledSoftware;
using Packages = std::vector<InstalledSoftware>;

InstalledSoftware Package(std::string name, std::string version, std::string publisher, std::string size) {
  InstalledSoftware package;
  package.Name = std::move(name);
  package.Version = std::move(version);
  package.Publisher = std::move(publisher);
  package.InstalledSizeBytes = std::move(size);
  return package;
}

InstalledSoftware Agent(std::string version) {
  return Package("Veltrastack", std::move(version), "Pellucidworx", "");
}

const std::vector<std::string> kDpkgArgs = {"-W", std::string(kDpkgFormat)};
const std::vector<std::string> kRpmArgs = {"-qa", "--queryformat", std::string(kRpmFormat)};
const std::string kAgentQuery(kAgentPackageQuery);

// The records of the two package list fixtures: packages with an empty
// field are left out, the quotes of the format never reach a name.
const Packages kDpkgPackages = {
    Package("adduser", "3.134", "Debian Adduser Developers <adduser@packages.debian.org>", "686"),
    Package("base-files", "12.4+deb12u5", "Santiago Vila <sanvila@debian.org>", "341"),
    Package("zlib1g", "1:1.2.13.dfsg-1", "Mark Brown <broonie@debian.org>", "168"),
};
const Packages kRpmPackages = {
    Package("bash", "5.1.8", "CentOS Stream", "7738634"),
    Package("gpg-pubkey", "8483c65d", "(none)", "0"),
};

std::string FixtureText(const std::string& name) {
  return testsupport::ReadFile(testsupport::Fixture("software/" + name));
}

TEST(PackageList, RecordsFromTheQuotedTabSeparatedFormats) {
  struct Case {
    std::string name;
    std::string output;
    Packages want;
  };
  const Case cases[] = {
      {"dpkg-query", FixtureText("dpkg-query.txt"), kDpkgPackages},
      {"rpm", FixtureText("rpm.txt"), kRpmPackages},
      {"nothing printed", "", {}},
      {"one record",
       "'tzdata\t2024a-0+deb12u1\tGNU Libc Maintainers <debian-glibc@lists.debian.org>\t2327\n'",
       {Package("tzdata", "2024a-0+deb12u1", "GNU Libc Maintainers <debian-glibc@lists.debian.org>", "2327")}},
      {"values trimmed of any white space", "'a\t 1 \t\xC2\xA0Jo\xC2\xA0\t2\n'", {Package("a", "1", "Jo", "2")}},
      {"an overlong line ends the list",
       "'a\t1\tM\t2\n''" + std::string(70000, 'x') + "\t1\tM\t2\n''c\t1\tM\t2\n'",
       {Package("a", "1", "M", "2")}},
      {"carriage returns and extra fields",
       "'a\t1\tM\t2\tmore\r\n''b\t2\tN\t3\r\n'",
       {Package("a", "1", "M", "2"), Package("b", "2", "N", "3")}},
  };
  for (const Case& c : cases) {
    StringReader output(c.output);
    EXPECT_EQ(ParsePackageList(output), c.want) << c.name;
  }
}

TEST(AgentPackageFile, ReadsTheTopLevelVersionInAnyCase) {
  struct Case {
    std::string content;
    std::string want;
  };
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
  bool canned = false;
  std::string out;
  std::string err;
};
Answer Prints(std::string out) {
  return {true, std::move(out), ""};
}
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

TEST(InstalledSoftwareCollector, PackageListsAndTheAgentsEntry) {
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
  const Packages dpkgWithAgent = [&] {
    Packages p = kDpkgPackages;
    p.push_back(Agent("2.4.17"));
    return p;
  }();
  const Case cases[] = {
      {"agent registered as a package: listed once, from dpkg", "software/agent-with-build-text", Prints(dpkgOut),
       kMissing, Prints("veltrastack-agent\t2.4.17-1"), kDpkgPackages, "", ""},
      {"agent not registered: its entry from the package file", "software/agent-with-build-text", Prints(dpkgOut),
       kMissing, Fails("exit status 1"), dpkgWithAgent, "", ""},
      {"member spelt Version", "software/agent-capital-version", Prints(dpkgOut), kMissing, Fails("exit status 1"),
       [&] {
         Packages p = kDpkgPackages;
         p.push_back(Agent("3.0.1"));
         return p;
       }(),
       "", ""},
      {"version without three numbers", "software/agent-no-number", Prints(dpkgOut), kMissing, Fails("exit status 1"),
       [&] {
         Packages p = kDpkgPackages;
         p.push_back(Agent(""));
         return p;
       }(),
       "", ""},
      {"blank query output counts as not registered", "software/agent-with-build-text", Prints(dpkgOut), kMissing,
       Prints("  \n"), dpkgWithAgent, "", ""},
      {"no package file: logged, list without the agent", "software/no-agent", Prints(dpkgOut), kMissing,
       Fails("exit status 1"), kDpkgPackages, "", "Issue occurred while getting custom installed softwares. Reason : "},
      {"rpm when dpkg-query is missing", "software/agent-with-build-text", kMissing, Prints(rpmOut), kMissing,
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
      EXPECT_EQ(log, "") << c.name;
    } else {
      EXPECT_NE(log.find(c.wantLog), std::string::npos) << c.name << ": " << log;
    }
    // The agent is looked for only after a package list was read.
    const auto calls = machine.env->Calls();
    const bool looked = std::find(calls.begin(), calls.end(), kAgentQuery) != calls.end();
    EXPECT_EQ(looked, !err) << c.name;
  }
}

TEST(InstalledSoftwareCollector, CategoryEntryGivesTheSameList) {
  testsupport::FakeMachine machine("software/agent-with-build-text");
  machine.env->SetCommand("dpkg-query", kDpkgArgs, FixtureText("dpkg-query.txt"));
  const DalImpl dal(nullptr, machine.context);
  auto [packages, err] = dal.Info();
  EXPECT_FALSE(err);
  Packages want = kDpkgPackages;
  want.push_back(Agent("2.4.17"));
  EXPECT_EQ(packages, want);
}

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

// On a machine with dpkg, the list is the package manager's own, line for
// line; only packages with an empty field are left out.
TEST(InstalledSoftwareCollector, MatchesTheRealPackageManager) {
  const auto shell = [](const std::string& line) {
    return testsupport::RunProcess({"/bin/sh", "-c", line}, testsupport::ProcessOptions{});
  };
  if (shell("command -v dpkg-query").exitStatus != 0) {
    GTEST_SKIP() << "dpkg-query is not installed";
  }
  const auto full = shell("dpkg-query -W -f '${Package}\\t${Version}\\t${Maintainer}\\t${Installed-Size}\\n'");
  const auto plain = shell("dpkg-query -W");
  ASSERT_EQ(full.exitStatus, 0) << full.err;
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const std::vector<std::string> fullLines = Lines(full.out);
  const std::vector<std::string> plainLines = Lines(plain.out);
  ASSERT_EQ(fullLines.size(), plainLines.size());

  Packages want;
  for (std::size_t i = 0; i < fullLines.size(); ++i) {
    std::vector<std::string> f = Fields(fullLines[i]);
    for (std::string& field : f) {
      field = std::string(text::TrimSpace(field));
    }
    const std::vector<std::string> p = Fields(plainLines[i]);
    ASSERT_EQ(f.size(), 4U) << fullLines[i];
    ASSERT_EQ(p.size(), 2U) << plainLines[i];
    // The plain listing names multi-arch packages with their architecture.
    EXPECT_EQ(p[0].substr(0, p[0].find(':')), f[0]);
    EXPECT_EQ(p[1], f[1]);
    if (!f[0].empty() && !f[1].empty() && !f[2].empty() && !f[3].empty()) {
      want.push_back(Package(f[0], f[1], f[2], f[3]));
    }
  }

  auto machine = std::make_shared<core::MachineContext>(*core::LocalMachine());
  auto [packages, err] = getInstalledSoftware(*machine);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(packages.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(packages[i], want[i]) << i;
  }
}

}  // namespace
}  // namespace plugin::dal::software
