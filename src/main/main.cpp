#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "main/App.h"

namespace {

// A standard descriptor that is closed would be handed to the next file
// opened (the log), and the answer would be written into it or the request
// read from it; /dev/null keeps those numbers taken.
void OccupyClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

constexpr int kDirectAllocation = 256 * 1024;

}  // namespace

int main(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
  // Large buffers (a command's output, a file read whole) come from the
  // system and go back to it when freed. Left to adapt its threshold, the
  // allocator would keep each freed one in the arena of the worker thread
  // that used it, and a run over several huge outputs would hold them all.
  (void)mallopt(M_MMAP_THRESHOLD, kDirectAllocation);
  // A reader that goes away must not kill the process mid-answer: writes
  // then fail with an error instead.
  (void)std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  const int status = plugin::main::RunProgram(args);
  if (plugin::main::FinishProcess()) {
    // Workers of timed-out collectors may still be running: leave without
    // running static destructors under them.
    (void)std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
