/*
 * Checks how the operating system record is put together from loaded system facts, files of a fake
 * machine and the answers of external tools. Each test picks a machine directory, sets the system
 * facts and tool answers, and only then runs the collector, comparing the record and often the
 * calls and the log. The install date has its own table, because its sources are asked in turn and
 * the outcome of one decides whether the next is run. A missing date or release file leaves fields
 * empty but is not an error of the collector.
 */
#include "dal/os/OsDal.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "dal/core/TimeBoxes.h"
#include "dal/os/CivilTime.h"
#include "support/FakeMachine.h"
#include "support/RecordPrinter.h"

namespace plugin::dal::os {
namespace {

using testing::Utc;

using resourceModel::asset::AssetOs;

// Reads a whole fixture, in binary mode so that no line ending is changed. A file that cannot be
// opened gives an empty string rather than a failure, so a wrong name shows up only in the later
// comparisons.
std::string ToolOutput(const std::string& name) {
  std::ifstream in(testsupport::Fixture("os/tools/" + name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fake machine looks up its answer by this text and lists it among the calls, so it has to
// equal the collector's command line character for character.
constexpr const char* kRootCreated = "fs=$(df / | tail -1 | cut -f1 -d' ') && tune2fs -l \"$fs\" | grep created";

// What the command line gives for a listing: its lines that mention
// "created", trimmed.
std::string CreatedLines(const std::string& listing) {
  std::string lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.find("created") != std::string::npos) {
      lines += line + "\n";
    }
  }
  // Drops the last newline. With no matching line, size() - 1 wraps around to the largest value,
  // which substr takes as "to the end", and the result is still empty.
  return lines.substr(0, lines.size() - 1);
}

// Counts overlapping matches, as the search resumes one character after the last hit: "aa" occurs
// twice in "aaa". The part must not be empty, since an empty one matches at every position.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Replaces the context's system facts with a fresh shared copy, so it has to be called before the
// collector reads them.
void SetSystem(testsupport::FakeMachine& machine, const core::SystemInformation& system) {
  machine.context->System = std::make_shared<const core::SystemInformation>(system);
}

// The complete case: nearly all fields come from the system facts, while the language and the
// local offset come from the machine. The version is given as "12\" with its quotes and backslash,
// and has to come out as plain 12.
TEST(OsCollector, DebianMachine) {
  testsupport::FakeMachine machine("os/machines/debian-kolkata");
  SetSystem(machine, {.OsName = "Debian GNU/Linux 12 (bookworm)",
                      .OsVendor = "debian",
                      .OsVersion = "\"12\\\"",
                      .OsRelease = "12.5",
                      .OsArchitecture = "amd64",
                      .KernelRelease = "6.1.0-18-amd64"});
  machine.env->SetBash(kRootCreated, CreatedLines(ToolOutput("tune2fs-l-ext4.txt")));

  auto [os, err] = GetOSInfo(*machine.context);

  AssetOs want;
  want.Product = "Debian GNU/Linux 12 (bookworm)";
  want.Manufacturer = "debian";
  want.OsLanguage = "en_IN.UTF-8";
  want.Version = "12";
  // Mon Oct  2 10:15:42 2023 on a machine in India.
  want.InstallDate = Utc(2023, 10, 2, 4, 45, 42);
  want.Type = "linux";
  want.Arch = "amd64";
  want.BuildNumber = "12.5";
  want.KernelVersion = "6.1.0-18-amd64";
  EXPECT_FALSE(err);
  EXPECT_EQ(os, want);
  EXPECT_EQ(machine.env->Calls(), std::vector<std::string>{kRootCreated})
      << "the first source answered; rpm and stat are not run";
  EXPECT_EQ(machine.log->Text(), "");
}

// Arguments are part of what the fake matches, down to the newline that ends the query format. If
// they differ from the collector's, the tool counts as not installed.
const std::vector<std::string> kRpmArgs = {"-q", "basesystem", "--qf", "%{installtime:date}\n"};
const std::vector<std::string> kStatArgs = {"-c", "%w", "/"};

// The order is tune2fs, rpm, stat. A command that fails, a text that does not parse and a date at
// the epoch each pass the turn to the next source. A usable date ends the search, and so does a
// source that succeeds but prints nothing, in which case the date stays unset even if a later tool
// could have told it.
TEST(OsCollector, InstallDateSourcesInTurn) {
  const std::string ubuntu = "ErrExecuteCommandFailed Unable to execute OS Install Date On Ubuntu cmd Error : ";
  const std::string rhel = "ErrExecuteCommandFailed Unable to execute OS Install Date On RHEL cmd Error : ";
  const std::string suse = "ErrExecuteCommandFailed Unable to execute OS Install Date On SUSE cmd Error : ";
  const std::string unparsed = "Unable to Parse Data Unable to parse OS Install Date Error : ";
  const std::string badMagic = "tune2fs: Bad magic number in super-block while trying to open /dev/sda1\n";
  const std::string rpmTime = "Tue 03 Oct 2023 10:15:42 AM UTC";

  // What a tool answers; a tool without an answer is not installed.
  struct Answer {
    // An empty output without an error differs from having no answer: the first ends the search,
    // the second is a failure to start and moves it on.
    std::string out;
    Error err;
  };
  struct Case {
    std::string name;
    std::optional<Answer> root;  // the tune2fs command line
    std::optional<Answer> rpm;
    std::optional<Answer> stat;
    Time want;  // the zero time: no install date
    std::vector<std::string> calls;
    std::map<std::string, std::size_t> logged;  // text and how often
  };
  // The expected counts follow a pattern. A command that fails is logged once for tune2fs but
  // twice for rpm and stat, under their own labels. A text that does not parse, or is the epoch,
  // is logged once as unparsed, and for rpm and stat once more under their label. Thus a missing
  // rpm gives two RHEL entries, and an unreadable rpm date gives one.
  const std::vector<Case> cases = {
      {"tune2fs missing, rpm answers",
       Answer{"", MakeError("bash: line 1: tune2fs: command not found\n")},
       Answer{rpmTime},
       std::nullopt,
       Utc(2023, 10, 3, 10, 15, 42),
       {kRootCreated, "rpm"},
       {{ubuntu + "bash: line 1: tune2fs: command not found", 1}, {rhel, 0}, {suse, 0}, {unparsed, 0}}},
      {"not an ext file system, no rpm, stat answers",
       Answer{"", MakeError(badMagic)},
       std::nullopt,
       Answer{"2023-10-03 10:15:42.123456789 +0200"},
       Utc(2023, 10, 3, 8, 15, 42, 123456789),
       {kRootCreated, "rpm", "stat -c %w /"},
       {{ubuntu + badMagic, 1}, {rhel + "start rpm", 2}, {suse, 0}, {unparsed, 0}}},
      {"no tool answers but stat, which knows no birth time",
       std::nullopt,
       std::nullopt,
       Answer{"-"},
       Time(),
       {kRootCreated, "rpm", "stat -c %w /"},
       {{ubuntu + "start fs=$(df", 1}, {rhel, 2}, {unparsed + "parsing time \"-\"", 1}, {suse, 1}}},
      {"no creation time, basesystem not installed, stat failing",
       Answer{"Filesystem created: n/a"},
       Answer{"package basesystem is not installed"},
       Answer{"", MakeError("stat: cannot statx '/': Permission denied\n")},
       Time(),
       {kRootCreated, "rpm", "stat -c %w /"},
       {{ubuntu, 0},
        {unparsed + "parsing time \"n/a\"", 1},
        {unparsed + "parsing time \"package basesystem is not installed\"", 1},
        {rhel + "parsing time", 1},
        {suse + "stat: cannot statx", 2}}},
      {"a line without \"created:\" does not parse",
       Answer{"Filesystem created Mon Oct  2 10:15:42 2023"},
       std::nullopt,
       Answer{"2023-10-03 10:15:42.000000000 +0000"},
       Utc(2023, 10, 3, 10, 15, 42),
       {kRootCreated, "rpm", "stat -c %w /"},
       {{unparsed + "no \"created:\"", 1}, {ubuntu, 0}}},
      {"a four-letter zone without the marker does not parse",
       Answer{"", MakeError(badMagic)},
       Answer{"Tue 03 Oct 2023 10:15:42 CEST"},
       Answer{"2023-10-03 10:15:42.000000000 +0000"},
       Utc(2023, 10, 3, 10, 15, 42),
       {kRootCreated, "rpm", "stat -c %w /"},
       {{unparsed + "parsing time \"Tue 03 Oct 2023 10:15:42 CEST\"", 1}, {rhel + "parsing time", 1}}},
      {"a source printing nothing ends the search without a date",
       Answer{"", MakeError(badMagic)},
       Answer{""},
       Answer{"2023-10-03 10:15:42.000000000 +0000"},
       Time(),
       {kRootCreated, "rpm"},
       {{rhel, 0}, {suse, 0}}},
      {"tune2fs ended at its time limit, rpm answers",
       Answer{"", MakeError("bash -c fs=$(df / ...): timeout after 10s, ended")},
       Answer{rpmTime},
       std::nullopt,
       Utc(2023, 10, 3, 10, 15, 42),
       {kRootCreated, "rpm"},
       {{ubuntu + "bash -c fs=$(df / ...): timeout after 10s, ended", 1}, {rhel, 0}}},
      {"a file system made with zeroed times has no date: rpm is asked",
       Answer{"Filesystem created:       Thu Jan  1 00:00:00 1970"},
       Answer{rpmTime},
       std::nullopt,
       Utc(2023, 10, 3, 10, 15, 42),
       {kRootCreated, "rpm"},
       {{unparsed + "\"Filesystem created:       Thu Jan  1 00:00:00 1970\" is the epoch, not an install date", 1},
        {ubuntu, 0},
        {rhel, 0}}},
      {"every source at the epoch: no date",
       Answer{"Filesystem created:       Thu Jan  1 00:00:00 1970"},
       Answer{"Thu 01 Jan 1970 12:00:00 AM UTC"},
       Answer{"1970-01-01 00:00:00.000000000 +0000"},
       Time(),
       {kRootCreated, "rpm", "stat -c %w /"},
       {{unparsed + "\"Filesystem created:       Thu Jan  1 00:00:00 1970\" is the epoch", 1},
        {unparsed + "\"Thu 01 Jan 1970 12:00:00 AM UTC\" is the epoch", 1},
        {unparsed + "\"1970-01-01 00:00:00.000000000 +0000\" is the epoch", 1},
        {rhel + "\"Thu 01 Jan 1970", 1},
        {suse + "\"1970-01-01", 1}}},
      {"the first source printing nothing too",
       Answer{""},
       Answer{rpmTime},
       std::nullopt,
       Time(),
       {kRootCreated},
       {{ubuntu, 0}}},
  };
  for (const auto& c : cases) {
    // A new machine for each case, so that calls, limits and log entries do not add up across the
    // table.
    testsupport::FakeMachine machine("os/machines/unknown-user");
    if (c.root) {
      machine.env->SetBash(kRootCreated, c.root->out, c.root->err);
    }
    if (c.rpm) {
      machine.env->SetCommand("rpm", kRpmArgs, c.rpm->out, c.rpm->err);
    }
    if (c.stat) {
      machine.env->SetCommand("stat", kStatArgs, c.stat->out, c.stat->err);
    }
    AssetOs os;
    // Called directly with offset 0, so the clock in the tune2fs and rpm answers is already UTC.
    // The date is written into os, which keeps its zero time when no source gives one.
    getOsInstallDate(*machine.context, 0, os);
    EXPECT_EQ(os.InstallDate, c.want) << c.name << ": " << os.InstallDate.FormatRFC3339Nano();
    std::vector<std::string> calls;
    for (const std::string& call : machine.env->Calls()) {
      // Shortens the rpm call, whose arguments are long and hold a newline. They are still
      // checked, because the fake answers only to the exact list.
      calls.push_back(call.starts_with("rpm ") ? "rpm" : call);
    }
    EXPECT_EQ(calls, c.calls) << c.name;
    // Each source that hangs is ended alone; the next one is still tried.
    std::map<std::string, std::chrono::milliseconds> limits;
    // Goes through the full calls again, not the shortened list, because the limits are keyed by
    // the whole command line.
    for (const std::string& call : machine.env->Calls()) {
      limits[call] = core::systemCommandTimeout;
    }
    EXPECT_EQ(machine.env->Limits(), limits) << c.name;
    const std::string log = machine.log->Text();
    for (const auto& [text, times] : c.logged) {
      // A count of 0 asserts that the text is absent, which shows that a source which answered
      // left no failure in the log.
      EXPECT_EQ(Count(log, text), times) << c.name << ": " << text << " in\n" << log;
    }
  }
}

// Name and vendor are left unset, so both come from the Fedora release file, and its whole line
// replaces the version "38". The stat answer has one fraction digit instead of nine and does not
// parse, while the other tools have no answer, so the install date stays at the zero time.
TEST(OsCollector, NamesFromTheFedoraReleaseWhenOsReleaseHasNone) {
  testsupport::FakeMachine machine("os/machines/fedora-utc");
  SetSystem(machine, {.OsVersion = "38", .OsArchitecture = "amd64", .KernelRelease = "6.5.6-300.fc39.x86_64"});
  machine.env->SetCommand("stat", kStatArgs, "2023-10-03 10:15:42.5 +0000");

  auto [os, err] = GetOSInfo(*machine.context);

  AssetOs want;
  want.Product = "Fedora";
  want.Manufacturer = "Fedora";
  want.Version = "Fedora release 38 (Thirty Eight)";
  want.Type = "linux";
  want.Arch = "amd64";
  want.KernelVersion = "6.5.6-300.fc39.x86_64";
  EXPECT_FALSE(err);
  EXPECT_EQ(os, want);
}

// If the release file is missing or has nothing usable, the collector logs this and goes on
// without an error, keeping the version it had, such as "7". An empty architecture and "arm" both
// become "arm32", while "i386" passes unchanged.
TEST(OsCollector, WithoutAnyReleaseFile) {
  struct Case {
    std::string machine;
    std::string version;  // os-release's VERSION_ID, kept when the fallback fails
    std::string arch;     // what the loaders told
    std::string wantArch;
    std::string wantLanguage;
    std::string logged;
  };
  const Case cases[] = {
      {"os/machines/unknown-user", "", "", "arm32", "",
       "DEBUG  Unable to get of info.Cause : Unable to localte file : /etc/fedora-release \n"},
      {"os/machines/fedora-empty", "7", "i386", "i386", "",
       "DEBUG  Unable to get of info.Cause : Unable to parse data for file : /etc/fedora-release. Reason : <nil> \n"},
      {"os/machines/rhel-caracas", "", "", "arm32", "es_VE.UTF-8",
       "DEBUG  Unable to get of info.Cause : Unable to localte file : /etc/fedora-release \n"},
      {"os/does-not-exist", "", "arm", "arm32", "",
       "DEBUG  Unable to get of info.Cause : Unable to localte file : /etc/fedora-release \n"},
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.machine);
    SetSystem(machine, {.OsVersion = c.version, .OsArchitecture = c.arch});
    auto [os, err] = GetOSInfo(*machine.context);
    AssetOs want;
    want.Version = c.version;
    want.Type = "linux";
    want.Arch = c.wantArch;
    want.OsLanguage = c.wantLanguage;
    EXPECT_FALSE(err);
    EXPECT_EQ(os, want) << c.machine;
    // Searches the log instead of comparing all of it, since the install date tools have no answer
    // here and log their own failures too.
    EXPECT_NE(machine.log->Text().find(c.logged), std::string::npos) << c.machine << ":\n" << machine.log->Text();
  }
}

}  // namespace
}  // namespace plugin::dal::os
