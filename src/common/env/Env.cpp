#include "common/env/Env.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/exception/Exception.h"
#include "common/format/Formatter.h"
#include "common/runtime/util/ProgramIdentity.h"
#include "common/sys/FileDescriptor.h"
#include "common/text/Text.h"
#include "common/timeutil/Time.h"

namespace plugin::env {

namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Children not yet reaped. Each leads a process group of its own, so that
// killing the group also ends what it started.
struct RunningCommands {
  std::mutex mu;
  std::vector<pid_t> groups;
  bool ending = false;
};

RunningCommands& Running() {
  // Never destroyed: workers abandoned by time-boxed calls may still start
  // or reap commands while the process exits.
  static auto* running = new RunningCommands;
  return *running;
}

void Forget(pid_t pid) {
  RunningCommands& running = Running();
  std::lock_guard lock(running.mu);
  std::erase(running.groups, pid);
}

// 0 when `path` is an executable regular file, else why not.
int ExecutableError(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno;
  }
  if (!S_ISREG(st.st_mode)) {
    return EACCES;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    return errno;
  }
  return 0;
}

// Finds a program the way execvp does. It is looked up here rather than
// left to posix_spawnp because where the child starts as a real fork (under
// an emulator, for one) a failed exec only shows as exit status 127.
Result<std::string> FindProgram(const std::string& name) {
  if (name.empty()) {
    return {"", SystemError("start \"\"", ENOENT)};
  }
  if (name.find('/') != std::string::npos) {
    if (const int err = ExecutableError(name); err != 0) {
      return {"", SystemError("start " + name, err)};
    }
    return {name, nullptr};
  }
  const char* searchPath = std::getenv("PATH");
  std::string_view dirs = searchPath != nullptr ? searchPath : kDefaultSearchPath;
  int notFound = ENOENT;
  for (;;) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? "./" + name : std::string(dir) + "/" + name;
    const int err = ExecutableError(candidate);
    if (err == 0) {
      return {std::move(candidate), nullptr};
    }
    if (err == EACCES) {
      notFound = EACCES;  // found, but not runnable: say so unless a later one is
    }
    if (colon == std::string_view::npos) {
      return {"", SystemError("start " + name, notFound)};
    }
    dirs.remove_prefix(colon + 1);
  }
}

class SpawnSetup {
 public:
  SpawnSetup() : actions_(), attr_() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard input empty, the outputs on the pipes, no other descriptor
  // inherited; a process group of its own; SIGPIPE back to its default
  // (the program ignores it) and no signal blocked.
  [[nodiscard]] int Prepare(int outFd, int errFd) {
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    constexpr short kFlags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    const int steps[] = {
        ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNullDevice, O_RDONLY, 0),
        ::posix_spawn_file_actions_adddup2(&actions_, outFd, STDOUT_FILENO),
        ::posix_spawn_file_actions_adddup2(&actions_, errFd, STDERR_FILENO),
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1),
        ::posix_spawnattr_setflags(&attr_, kFlags),
        ::posix_spawnattr_setpgroup(&attr_, 0),
        ::posix_spawnattr_setsigmask(&attr_, &none),
        ::posix_spawnattr_setsigdefault(&attr_, &defaults),
    };
    for (const int rc : steps) {
      if (rc != 0) {
        return rc;
      }
    }
    return 0;
  }

  [[nodiscard]] const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  [[nodiscard]] const posix_spawnattr_t* Attributes() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Starts the program at `path` and records it as running.
Result<pid_t> Spawn(const std::string& path, const std::vector<std::string>& argv, int outFd, int errFd) {
  SpawnSetup setup;
  if (const int rc = setup.Prepare(outFd, errFd); rc != 0) {
    return {-1, SystemError("start " + argv.front(), rc)};
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  RunningCommands& running = Running();
  std::lock_guard lock(running.mu);
  if (running.ending) {
    return {-1, MakeError("start " + argv.front() + ": the program is ending")};
  }
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attributes(), args.data(), environ);
      rc != 0) {
    return {-1, SystemError("start " + argv.front(), rc)};
  }
  // Where the child starts as a real fork it may not have made its group
  // yet; making it from here too means a kill of the group cannot miss it.
  // After the child's exec this fails harmlessly.
  (void)::setpgid(pid, pid);
  running.groups.push_back(pid);
  return {pid, nullptr};
}

using Clock = std::chrono::steady_clock;

// What stopped the reading of a command's outputs before their end.
enum class Stop { None, Cut, Late };

// Reads both pipes to their end at once, so that a child filling one of
// them never waits for us while we wait on the other. Reading stops early
// when the two outputs together pass kMaxCommandOutput (Cut) or when
// `deadline` passes first (Late).
Error Capture(sys::FileDescriptor& outPipe, sys::FileDescriptor& errPipe,
              const std::optional<Clock::time_point>& deadline, BlockBuffer& out, std::string& err, Stop& stop) {
  pollfd fds[2] = {{outPipe.Get(), POLLIN, 0}, {errPipe.Get(), POLLIN, 0}};
  BlockBuffer errSink;
  BlockBuffer* sinks[2] = {&out, &errSink};
  std::vector<char> chunk(kReadChunk);
  std::size_t total = 0;
  int open = 2;
  while (open > 0) {
    auto [ready, pollErr] = sys::Poll(fds, deadline);
    if (pollErr) {
      return pollErr;
    }
    if (ready == 0) {
      if (deadline && Clock::now() >= *deadline) {
        stop = Stop::Late;
        return nullptr;
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      auto [got, readErr] = sys::Read(fds[i].fd, chunk.data(), chunk.size());
      if (!readErr && got > 0) {
        if (got > kMaxCommandOutput - total) {
          stop = Stop::Cut;
          return nullptr;
        }
        total += got;
        sinks[i]->Append(chunk.data(), got);
        continue;
      }
      fds[i].fd = -1;  // end of that output (a failed read ends it too)
      --open;
    }
  }
  outPipe.Reset();
  errPipe.Reset();
  err = errSink.Take();
  return nullptr;
}

// Waits for the child to end and reaps it. It leaves the running list while
// it is still a zombie, so its id cannot have been reused by then.
Result<int> Wait(pid_t pid) {
  // A failure here shows again in the reaping, which reports it.
  (void)sys::WaitUntilEnded(pid);
  Forget(pid);
  return sys::WaitPid(pid);
}

std::string SignalName(int signal) {
  const char* description = ::sigdescr_np(signal);
  if (description == nullptr || *description == '\0') {
    return "signal " + std::to_string(signal);
  }
  std::string name = description;
  name.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(name.front())));
  return name;
}

Error ExitError(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) {
      return nullptr;
    }
    return Errorf("exit status %d", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return MakeError("signal: " + SignalName(WTERMSIG(status)));
  }
  return Errorf("wait status %d", status);
}

std::string CommandLine(const std::vector<std::string>& argv) {
  return text::Join(argv, " ");
}

struct CommandRun {
  BlockBuffer out;  // kept in its blocks until someone wants it whole
  std::string err;
  Error runErr;  // could not start, could not be waited for, or did not exit with 0
  // The outputs passed kMaxCommandOutput, or the time limit passed: both
  // outputs are dropped and runErr says why.
  Stop stop = Stop::None;
};

// Runs a program with empty standard input and both outputs captured in
// full, separately, and waits for it to end; with a limit, for at most
// that long before it is ended.
CommandRun RunCommand(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> limit) {
  CommandRun run;
  auto [path, findErr] = FindProgram(argv.front());
  if (findErr) {
    run.runErr = findErr;
    return run;
  }
  auto [outPipe, outPipeErr] = sys::MakePipe();
  if (outPipeErr) {
    run.runErr = outPipeErr;
    return run;
  }
  auto [errPipe, errPipeErr] = sys::MakePipe();
  if (errPipeErr) {
    run.runErr = errPipeErr;
    return run;
  }
  auto [pid, spawnErr] = Spawn(path, argv, outPipe.write.Get(), errPipe.write.Get());
  if (spawnErr) {
    run.runErr = spawnErr;
    return run;
  }
  // The limit counts from the start, which may itself have taken a while.
  std::optional<Clock::time_point> deadline;
  if (limit) {
    deadline = Clock::now() + *limit;
  }
  // Only the child writes from here on, so the pipes end when it is done.
  outPipe.write.Reset();
  errPipe.write.Reset();
  const Error captureErr = Capture(outPipe.read, errPipe.read, deadline, run.out, run.err, run.stop);
  if (captureErr || run.stop != Stop::None) {
    // Nobody reads its outputs any more; the group takes whatever it
    // started along.
    ::kill(-pid, SIGKILL);
  }
  auto [status, waitErr] = Wait(pid);
  if (run.stop != Stop::None) {
    run.out = BlockBuffer();
    std::string().swap(run.err);
    run.runErr = run.stop == Stop::Cut
                     ? Errorf("%s: output passed %d bytes, cut there", argv.front(), kMaxCommandOutput)
                     : Errorf("%s: timeout after %s, ended", CommandLine(argv),
                              FormatDuration(limit.value_or(std::chrono::milliseconds{0})));
  } else if (captureErr) {
    run.runErr = captureErr;
  } else if (waitErr) {
    run.runErr = waitErr;
  } else {
    run.runErr = ExitError(status);
  }
  return run;
}

// Cut or late: the run's own error. Both outputs empty: the run's own error
// too. Only standard error: its text as written. Standard output: success,
// whatever the exit status.
Error OutcomeOf(const CommandRun& run) {
  if (run.stop != Stop::None || (run.out.Size() == 0 && run.err.empty())) {
    return run.runErr;
  }
  if (run.out.Size() == 0) {
    return MakeError(run.err);
  }
  return nullptr;
}

void NoteFailure(const CommandFailureNotice& notice, const CommandRun& run, const Error& failure,
                 const std::vector<std::string>& argv) {
  if (!failure || !notice) {
    return;
  }
  notice(CommandLine(argv), failure, run.stop == Stop::Cut);
}

std::size_t EntryCount(const FileSystem& fs, const std::string& path) {
  auto [names, err] = fs.ListDirectory(path);
  return err ? 0 : names.size();
}

}  // namespace

Result<std::string> envImpl::ExecuteBash(const std::string& command) {
  return bash(command, std::nullopt);
}

Result<std::string> envImpl::ExecuteBashWithin(const std::string& command, std::chrono::milliseconds limit) {
  return bash(command, limit);
}

Result<std::unique_ptr<Reader>> envImpl::GetCommandReader(const std::string& program,
                                                          const std::vector<std::string>& args) {
  return commandReader(program, args, std::nullopt);
}

Result<std::unique_ptr<Reader>> envImpl::GetCommandReaderWithin(const std::string& program,
                                                                const std::vector<std::string>& args,
                                                                std::chrono::milliseconds limit) {
  return commandReader(program, args, limit);
}

Result<std::string> envImpl::bash(const std::string& command, std::optional<std::chrono::milliseconds> limit) {
  const std::vector<std::string> argv = {"bash", "-c", command};
  CommandRun run = RunCommand(argv, limit);
  if (Error err = OutcomeOf(run)) {
    NoteFailure(failureNotice_, run, err, argv);
    return {"", err};
  }
  // Trimmed in place: the output may be large, and a copy would double it.
  std::string out = run.out.Take();
  const std::string_view trimmed = text::TrimSpace(out);
  const auto from = static_cast<std::size_t>(trimmed.data() - out.data());
  out.erase(from + trimmed.size());
  out.erase(0, from);
  return {std::move(out), nullptr};
}

Result<std::unique_ptr<Reader>> envImpl::commandReader(const std::string& program, const std::vector<std::string>& args,
                                                       std::optional<std::chrono::milliseconds> limit) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  CommandRun run = RunCommand(argv, limit);
  Error err = OutcomeOf(run);
  NoteFailure(failureNotice_, run, err, argv);
  return {std::make_unique<BlockReader>(std::move(run.out)), err};
}

Result<std::unique_ptr<Reader>> envImpl::GetDirectoryFileCount(const std::string& format,
                                                               const std::vector<std::vector<std::string>>& lists) {
  std::string text;
  if (lists.empty()) {
    text = format + ' ' + std::to_string(EntryCount(*fs_, format)) + '\n';
    return {std::make_unique<StringReader>(std::move(text)), nullptr};
  }
  // Lines stop where the shortest list does rather than read past its end.
  std::size_t rows = lists.front().size();
  for (const auto& list : lists) {
    rows = std::min(rows, list.size());
  }
  std::vector<FormatArg> args;
  args.reserve(lists.size());
  for (std::size_t i = 0; i < rows; ++i) {
    args.clear();
    for (const auto& list : lists) {
      args.emplace_back(list[i]);
    }
    std::string path;
    AppendFormat(path, format, args);
    text += path;
    text += ' ';
    for (const auto& list : lists) {
      text += list[i];
      text += ' ';
    }
    text += std::to_string(EntryCount(*fs_, path));
    text += '\n';
  }
  return {std::make_unique<StringReader>(std::move(text)), nullptr};
}

Result<std::string> envImpl::GetExeDir() {
  auto [dir, err] = runtime::AbsoluteProgramDir();
  if (err) {
    return {"", exception::New("EnvUnableToGetExeDirectory", err)};
  }
  return {dir, nullptr};
}

Result<std::unique_ptr<Reader>> envImpl::GetFileReader(const std::string& path) {
  return fs_->OpenFile(path);
}

void EndRunningCommands() {
  RunningCommands& running = Running();
  std::lock_guard lock(running.mu);
  running.ending = true;
  for (const pid_t group : running.groups) {
    ::kill(-group, SIGKILL);
  }
}

}  // namespace plugin::env
