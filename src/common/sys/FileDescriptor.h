#pragma once

// The system calls the program makes on files, pipes, sockets and children,
// each wrapped once. A call that can be interrupted by a signal while it
// waits is retried here, so that no caller loops on EINTR, and a failure
// comes back as a SystemError ("<context>: <reason>", errno kept), so that
// no caller reads errno. The context each error starts with is given for
// every call: the callers' error texts depend on it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "common/exception/Error.h"

namespace plugin::sys {

// An owned file descriptor: closed when it goes away, moved but never
// copied.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int Get() const { return fd_; }
  [[nodiscard]] bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor over without closing it.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
  // Closes it now, if open. A failed close is dropped: by then the kernel
  // has the bytes and the descriptor is gone either way.
  void Reset();
  // Closes it now and says whether that failed: "close", or "close <name>"
  // when a name is given. Closing a closed one does nothing.
  [[nodiscard]] Error Close(std::string_view name = {});

 private:
  int fd_ = -1;
};

// open(2) of `path`, closed on exec, retried when interrupted (an open of a
// FIFO or a device may wait). "open <path>".
[[nodiscard]] Result<FileDescriptor> Open(const std::string& path, int flags, mode_t mode = 0);

// mkostemp(3): creates a new file from `pattern`, whose last six characters
// (XXXXXX) become the name's random part. "create <name>".
[[nodiscard]] Result<FileDescriptor> CreateTemporary(std::string& pattern, int flags, std::string_view name);

// Both ends of a new pipe, closed on exec, so that a command started by
// another thread at the same time cannot inherit an end and keep it open.
struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};
// pipe2(2). "pipe2".
[[nodiscard]] Result<Pipe> MakePipe();

// socket(2), closed on exec. `context` is the whole error context.
[[nodiscard]] Result<FileDescriptor> Socket(int domain, int type, int protocol, std::string_view context);

// read(2) of at most `size` bytes, retried when interrupted; 0 is the end.
// "read".
[[nodiscard]] Result<std::size_t> Read(int fd, char* buffer, std::size_t size);

// write(2) of all of `data`: a part written is followed by the rest, and an
// interrupted write is retried. "write".
[[nodiscard]] Error WriteAll(int fd, std::string_view data);

// recv(2), retried when interrupted. `context` is the whole error context.
[[nodiscard]] Result<std::size_t> Receive(int fd, void* buffer, std::size_t size, std::string_view context);

// sendto(2). `context` is the whole error context.
[[nodiscard]] Result<std::size_t> SendTo(int fd, const void* data, std::size_t size, const sockaddr* to,
                                         socklen_t toSize, std::string_view context);

// lseek(2) to `offset` from the start; an offset the file offset type
// cannot hold fails with EINVAL. "seek".
[[nodiscard]] Result<std::uint64_t> Seek(int fd, std::uint64_t offset);

// poll(2) until one of `fds` is ready or `deadline` passes (none: no limit);
// the number ready, 0 when the deadline passed. When a signal interrupts
// the wait, it goes on for what is left of the time rather than the whole
// time again, so that signals cannot stretch it. "poll".
[[nodiscard]] Result<int> Poll(std::span<pollfd> fds, std::optional<std::chrono::steady_clock::time_point> deadline);

// stat(2). "stat <path>".
[[nodiscard]] Result<struct stat> Stat(const std::string& path);

// fstat(2). "stat <name>".
[[nodiscard]] Result<struct stat> Fstat(int fd, std::string_view name);

// fchmod(2). "chmod <name>".
[[nodiscard]] Error Fchmod(int fd, mode_t mode, std::string_view name);

// fsync(2). "sync <name>".
[[nodiscard]] Error Fsync(int fd, std::string_view name);

// fcntl(2) with an integer argument; what the command returns. "fcntl <name>".
[[nodiscard]] Result<int> Fcntl(int fd, int command, int argument, std::string_view name);

// flock(2), retried when interrupted (taking a lock waits for its holder).
// "lock".
[[nodiscard]] Error Lock(int fd, int operation);

// readlink(2): the target of the link at `path`. "readlink <path>".
[[nodiscard]] Result<std::string> ReadLink(const std::string& path);

// rename(2). "rename <name>".
[[nodiscard]] Error Rename(const std::string& from, const std::string& to, std::string_view name);

// unlink(2). "remove <path>".
[[nodiscard]] Error Unlink(const std::string& path);

// mkdir(2). "mkdir <path>".
[[nodiscard]] Error MakeDirectory(const std::string& path, mode_t mode);

// waitid(2) until the child `pid` has ended, leaving it a zombie to be
// reaped; retried when interrupted. "waitid".
[[nodiscard]] Error WaitUntilEnded(pid_t pid);

// waitpid(2) for the child `pid`: its wait status. Retried when
// interrupted. "waitpid".
[[nodiscard]] Result<int> WaitPid(pid_t pid);

}  // namespace plugin::sys
