/*
 * Starts programs for tests and gathers their output, and builds on that to check JSON against a
 * schema. RunProcess forks with three pipes, then feeds input and drains both outputs in one poll
 * loop under a single deadline, so neither side blocks on a full pipe. SchemaViolations is a
 * caller of it, reading the verdict from the exit status. The remaining helpers prepare command
 * lines and links or cut up an answer's text.
 */
#include "support/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Resets the descriptor to -1, which the poll loop reads as "stream finished" and which makes a
// second close harmless.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// VmHWM of a running process, -1 once it is gone.
long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      // The label is 6 characters long; strtol skips the blanks after it and stops at the unit, so
      // "VmHWM:   5120 kB" gives 5120.
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

}  // namespace

// Needs at least one element in argv, as args[0] is the path handed to exec. Throws only when the
// pipes or the fork fail; a program that cannot be started shows up as exit status 127, and an
// unusable working directory as 126.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // A program that exits without reading all its input (Version does) must
  // not take the test program down with it: the write just fails.
  static const bool sigpipeIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)sigpipeIgnored;
  int in[2];
  int out[2];
  int err[2];
  // Close-on-exec drops the child's original pipe ends at exec, while the copies made by dup2 stay
  // open. A leftover write end in the child would delay end of file here.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Everything the child needs is built before the fork: between fork and
  // exec it must not allocate, since another thread of the test may have
  // held the allocator's lock at the moment of the fork.
  std::vector<char*> args;
  // These pointers borrow from argv and options, which outlive the call.
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& entry : options.environment) {
    env.push_back(const_cast<char*>(entry.c_str()));
  }
  env.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (const int fd : options.closedDescriptors) {
      ::close(fd);
    }
    // Comes before exec, so a relative argv[0] is resolved against the working directory.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    if (options.environment.empty()) {
      ::execv(args[0], args.data());
    } else {
      ::execve(args[0], args.data(), env.data());
    }
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int inFd = in[1];
  int outFd = out[0];
  int errFd = err[0];
  ::fcntl(inFd, F_SETFL, O_NONBLOCK);

  // A program may exit before it has read all it was given (Version reads
  // nothing): the write then fails with EPIPE instead of killing the test.
  ::signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  std::size_t written = 0;
  // Writing to a program that starts without standard input would only
  // raise SIGPIPE here.
  const bool noInput = std::find(options.closedDescriptors.begin(), options.closedDescriptors.end(), 0) !=
                       options.closedDescriptors.end();
  if ((options.input.empty() && options.closeInput) || noInput) {
    CloseFd(inFd);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  // Ends when both outputs reach end of file, not when the program exits: a descendant that
  // inherited an output keeps the loop going until the deadline.
  while (outFd >= 0 || errFd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      // Output read so far is kept, and exitStatus stays -1 because the program ends by a signal.
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    // Once all input is written the pipe is no longer polled, even if it stays open; an idle
    // writable pipe would wake poll continuously.
    const bool wantWrite = inFd >= 0 && written < options.input.size();
    if (wantWrite) {
      fds[n++] = {inFd, POLLOUT, 0};
    }
    if (outFd >= 0) {
      fds[n++] = {outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      fds[n++] = {errFd, POLLIN, 0};
    }
    if (options.samplePeakMemory) {
      // A sample of -1, taken once the process is gone, cannot replace an earlier reading.
      result.peakRssKb = std::max(result.peakRssKb, PeakRssKb(pid));
    }
    // Sampling wakes the loop at least every 2 ms; otherwise poll may sleep for all the time left.
    const int wait = options.samplePeakMemory ? static_cast<int>(std::min<long long>(left, 2)) : static_cast<int>(left);
    if (::poll(fds, static_cast<nfds_t>(n), wait) < 0 && errno != EINTR) {
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      if (fds[i].fd == inFd) {
        const ssize_t w = ::write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) {
          // Writes may be partial: if 65536 of 100000 bytes are taken, the next round continues at
          // offset 65536.
          written += static_cast<std::size_t>(w);
        }
        if (w < 0 || written == options.input.size()) {
          if (options.closeInput || w < 0) {
            CloseFd(inFd);
          }
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      // A hang-up also sets revents, so end of file arrives here as a read of 0 and closes that
      // stream.
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else if (fds[i].fd == outFd) {
        CloseFd(outFd);
      } else {
        CloseFd(errFd);
      }
    }
  }
  CloseFd(inFd);
  CloseFd(outFd);
  CloseFd(errFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }
  return result;
}

std::string PluginBinary() {
  return ASSET_PLUGIN_BINARY;
}

std::vector<std::string> PluginCommand(const std::string& program) {
  std::vector<std::string> argv;
#ifdef ASSET_TEST_EMULATOR
  std::string emulator = ASSET_TEST_EMULATOR;
  std::size_t start = 0;
  // Splits at '|' and drops empty parts: "a|-b||c" gives a, -b and c. Using <= lets a trailing '|'
  // yield one last empty part.
  while (start <= emulator.size()) {
    const std::size_t end = emulator.find('|', start);
    const std::string part = emulator.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      argv.push_back(part);
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  if (!argv.empty() && argv[0].find('/') == std::string::npos) {
    // execv does not search PATH.
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      if (std::filesystem::exists(std::string(dir) + argv[0])) {
        argv[0] = std::string(dir) + argv[0];
        break;
      }
    }
  }
#endif
  argv.push_back(program);
  return argv;
}

std::string LinkPlugin(const std::string& dir) {
  const std::string link = (std::filesystem::path(dir) / "asset_agent_plugin").string();
  // Throws if the link already exists, so a folder can be used once.
  std::filesystem::create_symlink(PluginBinary(), link);
  return link;
}

std::string SchemaViolations(const std::string& json, const std::string& schemaFile) {
  ProcessOptions options;
  options.input = json;
  const ProcessResult result = RunProcess(
      {"/usr/bin/python3", ASSET_SCHEMA_VALIDATOR, std::string(ASSET_SCHEMA_DIR) + "/" + schemaFile}, options);
  if (result.exitStatus == 0) {
    return "";
  }
  // A failure without standard output, such as a missing interpreter (status 127), still gives a
  // non-empty text, so it cannot pass for conformance.
  return result.out.empty() ? "validator failed: " + result.err : result.out;
}

std::string AnswerBody(const std::string& answer) {
  // The first blank line counts, so later ones stay in the body. In "HTTP/1.1 200 OK\r\n\r\nhi" it
  // is found at 15 and the body starts at 19. Without one the result is empty, just as for an
  // empty body.
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace testsupport
