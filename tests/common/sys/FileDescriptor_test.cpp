/*
 * Exercises thin wrappers around system calls on real descriptors: who closes them, what their
 * errors say, and how they carry on after partial writes and signals. The wrappers hand back a
 * value together with an error, which the tests unpack side by side. Whether a descriptor is open
 * or a thread asleep is asked of the kernel directly, so a wrong answer from the wrappers can't
 * hide itself.
 */
#include "common/sys/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace plugin::sys {
namespace {

// Reading the descriptor flags changes nothing and fails for a number that is not open, so this
// tells the kernel's view whatever an owner object believes.
bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

FileDescriptor OpenNull() {
  auto [fd, err] = Open("/dev/null", O_RDONLY);
  EXPECT_FALSE(err) << err.Text();
  // A structured binding is not moved implicitly on return, so the move has to be spelled out.
  return std::move(fd);
}

TEST(FileDescriptor, ClosesOnceWhateverItIsMovedThrough) {
  FileDescriptor first = OpenNull();
  const int number = first.Get();
  {
    FileDescriptor moved(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(moved.Get(), number);
  }
  EXPECT_FALSE(IsOpen(number)) << "the last owner closes it";
  // The lowest free number comes back: a moved-from owner that still held
  // it would close this one when it goes.
  FileDescriptor reused = OpenNull();
  ASSERT_EQ(reused.Get(), number);
  first = FileDescriptor();
  EXPECT_TRUE(IsOpen(number));

  FileDescriptor other = OpenNull();
  const int replaced = other.Get();
  other = std::move(reused);
  EXPECT_FALSE(IsOpen(replaced)) << "assignment closes what it replaces";
  EXPECT_TRUE(IsOpen(number));

  // Release gives the number away without closing it, so the Reset that follows finds nothing to
  // close. A new owner then adopts the number and closes it for real.
  const int released = other.Release();
  EXPECT_FALSE(other.Valid());
  other.Reset();
  EXPECT_TRUE(IsOpen(released)) << "a released descriptor is the caller's";
  FileDescriptor again(released);
  EXPECT_FALSE(again.Close("x"));
  EXPECT_FALSE(IsOpen(released));
  EXPECT_FALSE(again.Close("x")) << "closing twice does nothing";
}

TEST(FileDescriptor, EveryDescriptorIsClosedOnExec) {
  auto [pipe, pipeErr] = MakePipe();
  ASSERT_FALSE(pipeErr) << pipeErr.Text();
  auto [socket, socketErr] = Socket(AF_UNIX, SOCK_STREAM, 0, "socket");
  ASSERT_FALSE(socketErr) << socketErr.Text();
  const FileDescriptor file = OpenNull();
  for (const int fd : {pipe.read.Get(), pipe.write.Get(), socket.Get(), file.Get()}) {
    // The kernel closes a descriptor with this flag on exec, so a program started from this
    // process does not inherit it.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  }
}

TEST(FileDescriptor, ErrorsSayWhereAndKeepErrno) {
  testsupport::TempDir dir;
  const std::string missing = dir.File("missing");
  // The folder is missing, so creation fails with ENOENT. The message names status.json, the label
  // passed in, and not this pattern.
  std::string pattern = dir.File("missing-dir/t-XXXXXX");
  FileDescriptor closed;
  struct Case {
    std::string name;
    Error err;
    std::string text;
    int errnum;
  };
  // All the calls run while the table is built, before the first check. The text and number must
  // therefore be stored in each Error, since the global errno has long been overwritten. Some
  // failures come from the arguments: the largest 64-bit offset does not fit the signed offset
  // type, and a process is not its own child, so waiting for itself gives ECHILD.
  const Case cases[] = {
      {"open", Open(missing, O_RDONLY).err, "open " + missing + ": No such file or directory", ENOENT},
      {"create", CreateTemporary(pattern, 0, "status.json").err, "create status.json: No such file or directory",
       ENOENT},
      {"read", Read(-1, nullptr, 0).err, "read: Bad file descriptor", EBADF},
      {"write", WriteAll(-1, "x"), "write: Bad file descriptor", EBADF},
      {"stat by name", Stat(missing).err, "stat " + missing + ": No such file or directory", ENOENT},
      {"stat of a descriptor", Fstat(-1, "log").err, "stat log: Bad file descriptor", EBADF},
      {"sync", Fsync(-1, "tmp"), "sync tmp: Bad file descriptor", EBADF},
      {"rename", Rename(missing, missing + "2", "a b"), "rename a b: No such file or directory", ENOENT},
      {"unlink", Unlink(missing), "remove " + missing + ": No such file or directory", ENOENT},
      {"readlink", ReadLink(missing).err, "readlink " + missing + ": No such file or directory", ENOENT},
      {"seek past the offset type", Seek(0, ~std::uint64_t{0}).err, "seek: Invalid argument", EINVAL},
      {"waitpid", WaitPid(::getpid()).err, "waitpid: No child processes", ECHILD},
      {"socket", Socket(-1, SOCK_STREAM, 0, "netlink socket").err,
       "netlink socket: Address family not supported by protocol", EAFNOSUPPORT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Text(), c.text) << c.name;
    EXPECT_EQ(c.err.Errno(), c.errnum) << c.name;
  }
}

TEST(FileDescriptor, WriteAllGoesOnAfterPartialWrites) {
  auto [pipe, err] = MakePipe();
  ASSERT_FALSE(err) << err.Text();
  // A small pipe takes a large write in many parts.
  ASSERT_GE(::fcntl(pipe.write.Get(), F_SETPIPE_SZ, 4096), 0);
  // One mebibyte is far more than the pipe holds. The byte pattern repeats after 1792 bytes and
  // not after 4096, so a page that is lost, repeated or swapped changes the result.
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(i * 31 / 7);
  }
  std::string got;
  // The reader has to run beside the writer: once the pipe is full, WriteAll blocks until somebody
  // drains it.
  std::thread reader([&] {
    char buffer[1000];
    for (;;) {
      auto [n, readErr] = Read(pipe.read.Get(), buffer, sizeof buffer);
      if (readErr || n == 0) {
        return;
      }
      got.append(buffer, n);
    }
  });
  EXPECT_FALSE(WriteAll(pipe.write.Get(), data));
  // Closing the only write end gives the reader its read of zero bytes. Without it the join would
  // wait forever.
  pipe.write.Reset();
  reader.join();
  // Compared by hand so that a failure prints the length and not a mebibyte of data.
  EXPECT_TRUE(got == data) << got.size();
}

// Raised in the handler on the waiting thread and read by the interrupting one, hence atomic.
std::atomic<int> signalsCaught{0};

void CountSignal(int /*signal*/) {
  signalsCaught.fetch_add(1);
}

// Whether the thread `tid` of this process is asleep in the kernel.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The thread name stands in parentheses and may itself contain blanks or a ')', so the last one
  // is searched for. The state letter follows after one blank: in "12 (a b) S" it is at end + 2.
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A wait that a signal interrupts goes on waiting. The signal's handler is
// installed without SA_RESTART, so the kernel hands the interruption back
// instead of restarting the call itself.
TEST(FileDescriptor, WaitsInterruptedBySignalsGoOn) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);

  struct Case {
    std::string name;
    std::function<Result<std::size_t>(int fd)> wait;
  };
  const Case cases[] = {
      {"read",
       [](int fd) {
         char byte = 0;
         return Read(fd, &byte, 1);
       }},
      {"poll",
       [](int fd) {
         // Poll counts ready descriptors while Read counts bytes. The count is converted so that
         // both waits fit one signature, and success is 1 for either.
         pollfd one{fd, POLLIN, 0};
         auto [ready, err] = Poll(std::span(&one, 1), std::nullopt);
         return Result<std::size_t>{static_cast<std::size_t>(ready), err};
       }},
  };
  for (const auto& c : cases) {
    auto [pipe, err] = MakePipe();
    ASSERT_FALSE(err) << err.Text();
    // Two names for the waiting thread: the kernel's id finds it under /proc, and the pthread
    // handle is what pthread_kill takes. Both must be read here, before the other thread starts.
    const auto waiter = static_cast<pid_t>(::syscall(SYS_gettid));
    const pthread_t waiterThread = ::pthread_self();
    signalsCaught = 0;
    std::thread interrupter([&] {
      // Signal the waiter each time it is asleep in the call, twice, then
      // give it what it waits for.
      for (int caught = 0; caught < 2; caught = signalsCaught.load()) {
        // A signal sent before the thread sleeps could be handled ahead of the call and interrupt
        // nothing.
        if (Sleeping(waiter) && signalsCaught.load() == caught) {
          ::pthread_kill(waiterThread, SIGALRM);
          // Waits until the handler has run. A second signal sent while the first is still pending
          // would merge with it and be counted once.
          while (signalsCaught.load() == caught) {
            std::this_thread::yield();
          }
        }
        std::this_thread::yield();
      }
      // The waiter must fall asleep again after the second signal before the byte is written, so
      // that the wait has really been resumed.
      while (!Sleeping(waiter)) {
        std::this_thread::yield();
      }
      (void)WriteAll(pipe.write.Get(), "x");
    });
    auto [n, waitErr] = c.wait(pipe.read.Get());
    interrupter.join();
    EXPECT_FALSE(waitErr) << c.name << ": " << waitErr.Text();
    EXPECT_EQ(n, 1U) << c.name;
    EXPECT_EQ(signalsCaught.load(), 2) << c.name;
  }
  // The handler is shared by the whole process, so the earlier one is put back for the tests that
  // follow.
  ASSERT_EQ(::sigaction(SIGALRM, &previous, nullptr), 0);
}

}  // namespace
}  // namespace plugin::sys
