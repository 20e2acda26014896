/*
 * Runs real commands and reads real files through envImpl, then checks the output, the error text
 * or errno, and the callback that is told of failures. Output followed by a failing exit status
 * counts as success, while a command that is cut or timed out loses what it printed. Process
 * groups are watched through /proc until their members are gone. The working directory, standard
 * input and SIGPIPE handling are put back after the tests that change them, and the test that ends
 * all commands for good runs in a child process.
 */
#include "common/env/Env.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exception/Exception.h"
#include "common/runtime/util/ProgramIdentity.h"
#include "support/TestSupport.h"

namespace plugin::env {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

envImpl MachineEnv() {
  return envImpl(GetFileSystem());
}

// A null reader becomes a marker text, so a comparison fails with a readable message instead of a
// crash. A read error is dropped and only the content is compared.
std::string Drain(const std::unique_ptr<Reader>& reader) {
  if (!reader) {
    return "<no reader>";
  }
  return ReadAll(*reader).value;
}

// Polls `done` until it holds or a generous bound passes.
bool Eventually(const std::function<bool()>& done) {
  // The steady clock keeps changes of the system time out of the wait. The condition is tested
  // before the deadline, so it is tried at least once.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Members of a process group that have not ended. A zombie counts as ended:
// orphans may wait for a parent that never reaps them (a container's first
// process, say).
int LiveMembers(pid_t group) {
  // Signal 0 delivers nothing and only asks whether the group exists. Zombies still count as
  // members for this call, so a group that exists needs the scan below.
  if (::kill(-group, 0) != 0 && errno == ESRCH) {
    return 0;
  }
  int live = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // Only the entries of /proc with purely numeric names are processes.
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = testsupport::ReadFile((entry.path() / "stat").string());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are read from after the last one. For "42 (a) b) S 1 42" that gives state S, parent 1 and
    // group 42.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(close + 1));
    char state = '?';
    long parent = 0;
    long processGroup = 0;
    fields >> state >> parent >> processGroup;
    if (processGroup == group && state != 'Z' && state != 'X') {
      ++live;
    }
  }
  return live;
}

// Returns to the working directory it was made in.
class WorkingDirectoryGuard {
 public:
  WorkingDirectoryGuard() : saved_(fs::current_path()) {}
  ~WorkingDirectoryGuard() { fs::current_path(saved_); }
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;

 private:
  fs::path saved_;
};

// The cases pin an order of precedence. Any standard output wins and clears the error, even at
// exit 1; without it, standard error becomes the error text untrimmed, even at exit 0; only when
// both are empty does the exit status or the signal speak.
TEST(Env, ExecuteBashGivesTrimmedOutputOrTheFailure) {
  struct Case {
    std::string name;
    std::string command;
    std::string wantOut;
    std::string wantErr;
  };
  const Case cases[] = {
      {"output trimmed", "printf '  x  \\n'", "x", ""},
      {"nothing, exit 0", "exit 0", "", ""},
      {"nothing, exit 3", "exit 3", "", "exit status 3"},
      {"standard error only, as written", "printf ' oops \\n' >&2", "", " oops \n"},
      {"both outputs and exit 1", "echo ' out '; echo err >&2; exit 1", "out", ""},
      {"killed by a signal", "kill -KILL $$", "", "signal: killed"},
  };
  envImpl env = MachineEnv();
  for (const auto& c : cases) {
    auto [out, err] = env.ExecuteBash(c.command);
    EXPECT_EQ(out, c.wantOut) << c.name;
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
  }
}

// The same precedence as for ExecuteBash, but the output keeps its spaces and line ends. With no
// shell in between, "$HOME" and "*" arrive literally, and printf repeats its format for each
// argument, which puts one bar after each.
TEST(Env, GetCommandReaderRunsWithoutAShell) {
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::string wantOut;
    std::string wantErr;
  };
  const Case cases[] = {
      {"output as written", "printf", {" a \n"}, " a \n", ""},
      {"arguments unchanged", "printf", {"%s|", "a b", "$HOME", "*"}, "a b|$HOME|*|", ""},
      {"nothing, exit 0", "true", {}, "", ""},
      {"nothing, exit 3", "bash", {"-c", "exit 3"}, "", "exit status 3"},
      {"standard error only, as written", "bash", {"-c", "printf ' e \\n' >&2; exit 2"}, "", " e \n"},
      {"both outputs and exit 1", "bash", {"-c", "echo out; echo err >&2; exit 1"}, "out\n", ""},
  };
  envImpl env = MachineEnv();
  for (const auto& c : cases) {
    auto [reader, err] = env.GetCommandReader(c.program, c.args);
    EXPECT_EQ(Drain(reader), c.wantOut) << c.name;
    EXPECT_EQ(err.Text(), c.wantErr) << c.name;
  }
}

// The reader must exist even when nothing ran, or Drain would answer its marker text. The file of
// mode 0644 has no execute bit at all, so starting it fails with EACCES even for root.
TEST(Env, ProgramThatCannotStartGivesItsErrorAndAnEmptyReader) {
  testsupport::TempDir dir;
  const std::string notExecutable = dir.File("tool");
  testsupport::WriteFile(notExecutable, "#!/bin/sh\n");
  ::chmod(notExecutable.c_str(), 0644);
  struct Case {
    std::string name;
    std::string program;
    int wantErrno;
  };
  const Case cases[] = {
      {"not on the search path", "no-such-program-7f3a", ENOENT},
      {"path that does not exist", dir.File("missing"), ENOENT},
      {"not executable", notExecutable, EACCES},
  };
  envImpl env = MachineEnv();
  for (const auto& c : cases) {
    auto [reader, err] = env.GetCommandReader(c.program, {});
    EXPECT_EQ(Drain(reader), "") << c.name;
    EXPECT_EQ(err.Errno(), c.wantErrno) << c.name << ": " << err.Text();
  }
}

TEST(Env, CapturesLargeOutputsOnBothStreams) {
  // head supplies 1048576 zero bytes and tr turns them into the letter appended to this prefix.
  // That is far more than a pipe holds by default on Linux, so the command blocks unless its
  // output is read while it runs.
  const std::string mib = "head -c 1048576 /dev/zero | tr '\\000' ";
  envImpl env = MachineEnv();

  // Standard error fills up first: reading one output to its end before the
  // other would wait forever.
  auto [out, err] = env.ExecuteBash(mib + "e >&2; " + mib + "o; " + mib + "e >&2");
  EXPECT_FALSE(err) << err.Text().substr(0, 80);
  // Standard output arrived whole, so the two mebibytes on standard error do not make this a
  // failure.
  EXPECT_EQ(out, std::string(1 << 20, 'o'));

  // With standard output thrown away, the whole mebibyte of standard error becomes the error text.
  auto [none, errOnly] = env.ExecuteBash(mib + "o >/dev/null; " + mib + "e >&2");
  EXPECT_EQ(none, "");
  EXPECT_EQ(errOnly.Text(), std::string(1 << 20, 'e'));
}

TEST(Env, OutputPastTheLimitStopsTheCommandAndEveryFailureIsNoticed) {
  std::vector<std::string> noticed;
  // The callback keeps a reference to the list, which is therefore declared before env. Its last
  // argument tells an output cut at the limit from other failures.
  envImpl env(GetFileSystem(), [&](const std::string& command, const Error& failure, bool cut) {
    EXPECT_TRUE(failure) << command;
    noticed.push_back((cut ? "cut: " : "failed: ") + command);
  });
  const std::string limit = std::to_string(kMaxCommandOutput);

  // Exactly the limit is still an answer.
  auto [whole, wholeErr] = env.ExecuteBash("head -c " + limit + " /dev/zero | tr '\\000' x");
  EXPECT_FALSE(wholeErr) << wholeErr.Text();
  EXPECT_EQ(whole.size(), kMaxCommandOutput);
  EXPECT_TRUE(noticed.empty());

  // An endless output, and one split over both streams, are stopped: the
  // command does not run on, nothing is kept, and the failure says why.
  const auto started = std::chrono::steady_clock::now();
  auto [endless, endlessErr] = env.ExecuteBash("yes");
  EXPECT_EQ(endless, "");
  EXPECT_NE(endlessErr.Text().find("output passed " + limit + " bytes, cut there"), std::string::npos)
      << endlessErr.Text();
  // The first stream takes exactly the limit and the two bytes on the other go past it, so this
  // passes only if both streams count against one total.
  auto [reader, splitErr] = env.GetCommandReader("bash", {"-c", "head -c " + limit + " /dev/zero; echo e >&2"});
  EXPECT_EQ(Drain(reader), "");
  EXPECT_TRUE(splitErr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  // Any other failure is noticed too; output with a failing status is not one.
  (void)env.ExecuteBash("exit 3");
  (void)env.ExecuteBash("echo out; exit 3");
  // A command is named by its program and arguments joined with spaces, and ExecuteBash counts as
  // "bash" with "-c" and the text. The list also fixes the order and shows that each failure is
  // noticed once.
  EXPECT_EQ(noticed,
            (std::vector<std::string>{"cut: bash -c yes", "cut: bash -c head -c " + limit + " /dev/zero; echo e >&2",
                                      "failed: bash -c exit 3"}));
}

TEST(Env, CommandPastItsTimeLimitIsEndedWithItsGroup) {
  std::vector<std::string> noticed;
  envImpl env(GetFileSystem(), [&](const std::string& command, const Error& /*failure*/, bool cut) {
    noticed.push_back((cut ? "cut: " : "failed: ") + command);
  });
  testsupport::TempDir dir;
  // The shell writes its own process id here and the test uses it as a group id, which holds only
  // if the command is started as leader of its own group.
  const std::string groupFile = (dir.Path() / "group").string();

  // It prints, leaves a child of its own in its group and waits for it:
  // what it printed is dropped, and neither process is left running.
  auto [out, err] = env.ExecuteBashWithin("echo partial; echo $$ >'" + groupFile + "'; sleep 1000 & wait", 2s);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.Text(),
            "bash -c echo partial; echo $$ >'" + groupFile + "'; sleep 1000 & wait: timeout after 2s, ended");
  // Checked before the conversion, because std::stoi throws on an empty text.
  const std::string groupText = testsupport::ReadFile(groupFile);
  ASSERT_FALSE(groupText.empty()) << "the command never started";
  const pid_t group = std::stoi(groupText);
  EXPECT_TRUE(Eventually([&] { return LiveMembers(group) == 0; })) << "the command's group lives on";

  // The limit appears in the message in the unit it was given in: 100ms here, 2s above.
  auto [reader, readerErr] = env.GetCommandReaderWithin("sleep", {"1000"}, 100ms);
  EXPECT_EQ(Drain(reader), "");
  EXPECT_EQ(readerErr.Text(), "sleep 1000: timeout after 100ms, ended");

  // Within the limit the rules of the commands without one hold.
  auto [trimmed, trimmedErr] = env.ExecuteBashWithin("printf '  x  \\n'; exit 1", 10s);
  EXPECT_EQ(trimmed, "x");
  EXPECT_FALSE(trimmedErr) << trimmedErr.Text();
  auto [echo, echoErr] = env.GetCommandReaderWithin("echo", {"a b"}, 10s);
  EXPECT_EQ(Drain(echo), "a b\n");
  EXPECT_FALSE(echoErr) << echoErr.Text();
  auto [silent, silentErr] = env.ExecuteBashWithin("echo oops >&2", 10s);
  EXPECT_EQ(silentErr.Text(), "oops\n");

  // Timeouts are listed as "failed", since "cut" is kept for output past the size limit. The two
  // commands that gave output within their limit do not appear.
  EXPECT_EQ(noticed,
            (std::vector<std::string>{"failed: bash -c echo partial; echo $$ >'" + groupFile + "'; sleep 1000 & wait",
                                      "failed: sleep 1000", "failed: bash -c echo oops >&2"}));
}

TEST(Env, ChildrenStartClean) {
  envImpl env = MachineEnv();

  // Our own standard input has data: the child must not see it.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  // The write end is closed after these four bytes, so a child that did inherit the pipe would
  // print "leak" and end instead of waiting for more.
  ASSERT_EQ(::write(input[1], "leak", 4), 4);
  ::close(input[1]);
  // The original input is kept under another descriptor and put back right after the command,
  // before anything is checked.
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(input[0], STDIN_FILENO);
  ::close(input[0]);
  // cat copies its input to its output, so whatever the child can read would show up here.
  auto [reader, catErr] = env.GetCommandReader("cat", {});
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  EXPECT_EQ(Drain(reader), "") << "standard input is empty";
  EXPECT_FALSE(catErr) << catErr.Text();

  // A descriptor someone left inheritable is not passed on.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  // The trailing `true` keeps the shell in place while ls runs. bash may replace itself with its
  // last command, and /proc/$$/fd would then also show the descriptor ls opens for the directory.
  auto [fds, fdsErr] = env.ExecuteBash("ls /proc/$$/fd; true");
  ::close(inheritable);
  EXPECT_EQ(fds, "0\n1\n2") << fdsErr.Text();

  // The program ignores SIGPIPE; its commands must not.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // An ignored signal stays ignored across exec, so it has to be reset for the child. Otherwise
  // yes would get a write error instead of ending by the signal, which bash reports as 128 + 13 =
  // 141.
  auto [pipeStatus, pipeErr] = env.ExecuteBash("yes | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}");
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(pipeStatus, "141") << "yes ends by SIGPIPE: " << pipeErr.Text();
}

TEST(Env, GetExeDirMakesTheProgramDirectoryAbsolute) {
  WorkingDirectoryGuard guard;
  testsupport::TempDir dir;
  fs::current_path(dir.Path());
  // Read back from the system, which answers with links resolved, so the path may differ from the
  // one the temporary directory reports.
  const fs::path cwd = fs::current_path();
  struct Case {
    std::string programPath;
    std::string want;
  };
  // The result is normalised text and the named directories need not exist. From /tmp/t,
  // "../x/tool" gives /tmp/x, and the doubled slash in the last case disappears.
  const Case cases[] = {
      {"./bin/tool", (cwd / "bin").string()},
      {"tool", cwd.string()},
      {"../x/tool", (cwd.parent_path() / "x").string()},
      {"/opt/x//tool", "/opt/x"},
  };
  envImpl env = MachineEnv();
  for (const auto& c : cases) {
    runtime::SetProgramPath(c.programPath);
    auto [got, err] = env.GetExeDir();
    EXPECT_FALSE(err) << c.programPath << ": " << err.Text();
    EXPECT_EQ(got, c.want) << c.programPath;
  }

  // A working directory that is gone cannot be the base.
  const fs::path gone = dir.Path() / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  // Linux lets the empty current directory be removed. Asking for it afterwards fails with ENOENT,
  // which is expected below as the inner error.
  fs::remove(gone);
  runtime::SetProgramPath("./tool");
  auto [got, err] = env.GetExeDir();
  EXPECT_EQ(got, "");
  // Stops the test on any other error, because the next line dereferences the converted exception.
  ASSERT_EQ(err.Text(), "EnvUnableToGetExeDirectory");
  EXPECT_EQ(err.As<exception::Exception>()->GetInnerError().Errno(), ENOENT);
}

TEST(Env, GetDirectoryFileCountCountsEntriesOfEachFilledPath) {
  testsupport::TempDir root;
  fs::create_directories(root.Path() / "sys/block/sda/holders/dm-0");
  testsupport::WriteFile(root.File("sys/block/sda/holders/dm-1"), "");
  fs::create_directories(root.Path() / "sys/block/sdb/holders");
  testsupport::WriteFile(root.File("sys/block/sda/size"), "1\n");
  // Absolute paths are looked up below the temporary root, while the answers still show the path
  // as it was asked for.
  envImpl env(std::make_shared<RootedFileSystem>(root.Path().string(), GetFileSystem()));

  struct Case {
    std::string name;
    std::string format;
    std::vector<std::vector<std::string>> lists;
    std::string want;
  };
  // Line i takes element i of every list, so lists are paired and not combined: lengths 2 and 1
  // give one line. Each line holds the path, the values used and the count. The directory dm-0 and
  // the file dm-1 make 2 for sda, and sdc, which does not exist, counts 0 without an error.
  const Case cases[] = {
      {"no lists: the format is the path", "/sys/block/sda/holders", {}, "/sys/block/sda/holders 2\n"},
      {"one list",
       "/sys/block/%s/holders",
       {{"sda", "sdb", "sdc"}},
       "/sys/block/sda/holders sda 2\n/sys/block/sdb/holders sdb 0\n/sys/block/sdc/holders sdc 0\n"},
      {"lists fill the format in order",
       "/sys/%s/%s/holders",
       {{"block", "block"}, {"sda", "sdb"}},
       "/sys/block/sda/holders block sda 2\n/sys/block/sdb/holders block sdb 0\n"},
      {"a file counts 0", "/sys/block/sda/size", {}, "/sys/block/sda/size 0\n"},
      {"a shorter list ends the lines",
       "/sys/block/%s/%s",
       {{"sda", "sdb"}, {"holders"}},
       "/sys/block/sda/holders sda holders 2\n"},
  };
  for (const auto& c : cases) {
    auto [reader, err] = env.GetDirectoryFileCount(c.format, c.lists);
    EXPECT_FALSE(err) << c.name;
    EXPECT_EQ(Drain(reader), c.want) << c.name;
  }
}

TEST(Env, GetFileReaderReadsThroughTheFileSystemSeam) {
  envImpl env(std::make_shared<RootedFileSystem>(std::string(ASSET_TEST_FIXTURES) + "/env/root", GetFileSystem()));
  auto [reader, err] = env.GetFileReader("/proc/meminfo");
  ASSERT_FALSE(err) << err.Text();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(Drain(reader).rfind("MemTotal:        1888980 kB\n", 0), 0U);

  auto [missing, missingErr] = env.GetFileReader("/proc/no-such-file");
  // A file that cannot be opened gives no reader at all, unlike a command that cannot start.
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(missingErr.Errno(), ENOENT);
}

// What went wrong ending a running `bash -c` with a background and a
// foreground child, abandoned on a detached thread; empty when nothing.
std::string EndRunningCommandsScenario() {
  testsupport::TempDir dir;
  const std::string ready = dir.File("group");
  // The id is written under another name and then moved into place, so the polling side never sees
  // a half-written number. One sleep runs in the background and one in the foreground, which gives
  // the group three members with the shell.
  const std::string command = "sleep 30 & echo $$ > " + ready + ".tmp && mv " + ready + ".tmp " + ready + "; sleep 30";
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Result<std::string> result;
  };
  // Shared with the thread, because an early return below leaves that thread running and it must
  // still have somewhere to store its result.
  auto outcome = std::make_shared<Outcome>();
  std::thread([outcome, command] {
    auto result = MachineEnv().ExecuteBash(command);
    std::lock_guard lock(outcome->mu);
    outcome->result = std::move(result);
    outcome->done = true;
    outcome->cv.notify_all();
  }).detach();

  pid_t group = 0;
  // std::atoi gives 0 for an empty text, so the poll goes on until the file holds an id.
  if (!Eventually([&] { return (group = std::atoi(testsupport::ReadFile(ready).c_str())) > 0; })) {
    return "the command did not start";
  }
  EndRunningCommands();
  {
    std::unique_lock lock(outcome->mu);
    // The predicate covers a command that finished before this wait began, whose notification
    // would otherwise be missed.
    if (!outcome->cv.wait_for(lock, 20s, [&] { return outcome->done; })) {
      return "the command did not end";
    }
    if (outcome->result.err.Text() != "signal: killed") {
      return "the command ended with \"" + outcome->result.err.Text() + "\"";
    }
  }
  // The result speaks only for the shell; the two sleeps have to be looked for by their group.
  if (!Eventually([&] { return LiveMembers(group) == 0; })) {
    return "processes of its group still run";
  }
  // Ending the commands is final: a later one must give an error and print nothing.
  auto [out, err] = MachineEnv().ExecuteBash("echo started");
  if (!err || !out.empty()) {
    return "a command started after the end";
  }
  return "";
}

// The scenario's text goes to standard error and decides the exit code, 0 when it is empty.
// std::_Exit leaves without running static destructors or exit handlers, which the detached thread
// could otherwise overlap with.
TEST(EnvDeathTest, EndRunningCommandsKillsWholeGroupsAndStartsNoMore) {
  // In a child process: after the end no command starts in this process.
  EXPECT_EXIT(
      {
        const std::string failure = EndRunningCommandsScenario();
        std::fputs(failure.c_str(), stderr);
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plugin::env
