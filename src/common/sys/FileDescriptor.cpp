/*
 * Wraps Linux system calls so that a failure comes back as an Error value instead of through
 * errno. Calls that may wait run inside RetryInterrupted; when one fails, Failure turns errno into
 * the error, so nothing that could change errno may run between the two. Functions that create a
 * descriptor return it in a FileDescriptor, which closes it unless Release hands it over. The
 * others take a plain number and leave its ownership with the caller.
 */
#include "common/sys/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plugin::sys {

namespace {

// Makes the call again for as long as a signal interrupts it: the one place
// the program deals with EINTR.
template <class Call>
auto RetryInterrupted(const Call& call) {
  for (;;) {
    const auto result = call();
    // errno means something only after a negative result; a successful call may leave an old EINTR
    // in it.
    if (result >= 0 || errno != EINTR) {
      return result;
    }
  }
}

// The error for the errno just set: "<verb> <name>", or the verb alone
// without a name.
Error Failure(std::string_view verb, std::string_view name = {}) {
  // Copied first, because building the context string below may allocate and change errno.
  const int errnum = errno;
  if (name.empty()) {
    return SystemError(verb, errnum);
  }
  std::string context(verb);
  context.append(" ").append(name);
  return SystemError(context, errnum);
}

using Clock = std::chrono::steady_clock;

// How long poll may wait before `deadline`: for ever without one, rounded
// up to whole milliseconds so that the wait never ends just short of it.
int PollTimeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) {
    // To poll, a negative timeout means no limit.
    return -1;
  }
  // With 0.3 ms left this gives 1, not 0, which would make the caller spin until the deadline. A
  // deadline already passed gives a negative count, raised to 0 so that poll only checks and
  // returns; without that it would read as no limit. The upper bound keeps the cast within int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// Release stores -1 before close runs, so a second Reset, or the destructor after it, finds
// nothing to close.
void FileDescriptor::Reset() {
  if (fd_ >= 0) {
    (void)::close(Release());
  }
}

Error FileDescriptor::Close(std::string_view name) {
  // Never retried: on Linux the descriptor is released even when close
  // reports an interruption, and a second close could hit another's.
  if (fd_ < 0 || ::close(Release()) == 0) {
    return nullptr;
  }
  return Failure("close", name);
}

Result<FileDescriptor> Open(const std::string& path, int flags, mode_t mode) {
  const int fd = RetryInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  // Descriptor 0 is a valid result, so only negative numbers are failures.
  if (fd < 0) {
    return {{}, Failure("open", path)};
  }
  return {FileDescriptor(fd), nullptr};
}

Result<FileDescriptor> CreateTemporary(std::string& pattern, int flags, std::string_view name) {
  // mkostemp writes the chosen name into `pattern` itself, so after success the caller finds the
  // new file's path there.
  const int fd = ::mkostemp(pattern.data(), flags);
  if (fd < 0) {
    return {{}, Failure("create", name)};
  }
  return {FileDescriptor(fd), nullptr};
}

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return {{}, Failure("pipe2")};
  }
  // pipe2 puts the read end first, which matches the order of Pipe's members.
  return {Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])}, nullptr};
}

Result<FileDescriptor> Socket(int domain, int type, int protocol, std::string_view context) {
  const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    return {{}, Failure(context)};
  }
  return {FileDescriptor(fd), nullptr};
}

Result<std::size_t> Read(int fd, char* buffer, std::size_t size) {
  // One read may give fewer bytes than asked for before the end is reached, so a caller that wants
  // everything must go on until it gets 0.
  const ssize_t n = RetryInterrupted([&] { return ::read(fd, buffer, size); });
  if (n < 0) {
    return {0, Failure("read")};
  }
  return {static_cast<std::size_t>(n), nullptr};
}

Error WriteAll(int fd, std::string_view data) {
  // If write takes 4 of 10 bytes, the next turn offers the other 6. Empty data makes no call at
  // all. After an error, some of the data may already be written, and the caller is not told how
  // much.
  while (!data.empty()) {
    const ssize_t n = RetryInterrupted([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) {
      return Failure("write");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return nullptr;
}

Result<std::size_t> Receive(int fd, void* buffer, std::size_t size, std::string_view context) {
  const ssize_t n = RetryInterrupted([&] { return ::recv(fd, buffer, size, 0); });
  if (n < 0) {
    return {0, Failure(context)};
  }
  return {static_cast<std::size_t>(n), nullptr};
}

Result<std::size_t> SendTo(int fd, const void* data, std::size_t size, const sockaddr* to, socklen_t toSize,
                           std::string_view context) {
  // A single send: the count goes back to the caller, and unlike WriteAll nothing follows up with
  // the rest.
  const ssize_t n = ::sendto(fd, data, size, 0, to, toSize);
  if (n < 0) {
    return {0, Failure(context)};
  }
  return {static_cast<std::size_t>(n), nullptr};
}

Result<std::uint64_t> Seek(int fd, std::uint64_t offset) {
  // off_t is signed, so a larger offset would turn negative in the cast below. No system call has
  // failed yet, so EINVAL is passed directly rather than read from errno.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return {0, SystemError("seek", EINVAL)};
  }
  const off_t reached = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  if (reached < 0) {
    return {0, Failure("seek")};
  }
  return {static_cast<std::uint64_t>(reached), nullptr};
}

// What happened to each descriptor is in its revents field, which poll fills in the caller's own
// array through the span.
Result<int> Poll(std::span<pollfd> fds, std::optional<Clock::time_point> deadline) {
  // The timeout is worked out again on every try, from the deadline.
  const int ready = RetryInterrupted([&] { return ::poll(fds.data(), fds.size(), PollTimeout(deadline)); });
  if (ready < 0) {
    return {0, Failure("poll")};
  }
  return {ready, nullptr};
}

Result<struct stat> Stat(const std::string& path) {
  // The word struct is needed because the function stat hides the type of the same name. Zeroed,
  // so that a failure returns no stray bytes.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {info, Failure("stat", path)};
  }
  return {info, nullptr};
}

Result<struct stat> Fstat(int fd, std::string_view name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return {info, Failure("stat", name)};
  }
  return {info, nullptr};
}

Error Fchmod(int fd, mode_t mode, std::string_view name) {
  if (::fchmod(fd, mode) != 0) {
    return Failure("chmod", name);
  }
  return nullptr;
}

Error Fsync(int fd, std::string_view name) {
  if (::fsync(fd) != 0) {
    return Failure("sync", name);
  }
  return nullptr;
}

Result<int> Fcntl(int fd, int command, int argument, std::string_view name) {
  const int result = ::fcntl(fd, command, argument);
  if (result < 0) {
    // The negative result goes along with the error, so check the error before using the number.
    return {result, Failure("fcntl", name)};
  }
  return {result, nullptr};
}

Error Lock(int fd, int operation) {
  // Only EINTR is retried: with LOCK_NB in `operation`, a lock held elsewhere comes back at once
  // as an error.
  if (RetryInterrupted([&] { return ::flock(fd, operation); }) != 0) {
    return Failure("lock");
  }
  return nullptr;
}

Result<std::string> ReadLink(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) {
    return {"", Failure("readlink", path)};
  }
  // readlink adds no terminating NUL, so the length has to come from `n`.
  return {std::string(target, static_cast<std::size_t>(n)), nullptr};
}

Error Rename(const std::string& from, const std::string& to, std::string_view name) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Failure("rename", name);
  }
  return nullptr;
}

Error Unlink(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    return Failure("remove", path);
  }
  return nullptr;
}

Error MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) {
    return Failure("mkdir", path);
  }
  return nullptr;
}

Error WaitUntilEnded(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT keeps the ended child waitable, so its pid cannot be reused until WaitPid reaps it.
  if (RetryInterrupted([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); }) != 0) {
    return Failure("waitid");
  }
  return nullptr;
}

Result<int> WaitPid(pid_t pid) {
  int status = 0;
  // Success returns the child's pid, hence the test for a negative value. The status is the raw
  // word, to be taken apart with WIFEXITED and its relatives. The child is now reaped, so its pid
  // must not be waited for or signalled again.
  if (RetryInterrupted([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    return {0, Failure("waitpid")};
  }
  return {status, nullptr};
}

}  // namespace plugin::sys
