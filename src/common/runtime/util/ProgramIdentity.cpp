/*
 * Derives the program's name and directory by string work on one stored path, and asks the system
 * for the host name. Path and host name share one mutex-guarded state; the path comes from
 * SetProgramPath or, if a lookup runs first, from the kernel's command line. ProgramName and
 * ProgramDir recompute from that path on each call, so a later SetProgramPath changes their
 * results. AbsoluteProgramDir joins a relative directory to the working directory of the moment,
 * so its answer can change after a chdir.
 */
#include "common/runtime/util/ProgramIdentity.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"
#include "common/sys/FileDescriptor.h"

namespace plugin::runtime {

namespace {

constexpr const char* kCommandLinePath = "/proc/self/cmdline";

struct Identity {
  std::mutex mu;
  std::optional<std::string> programPath;
  std::optional<std::string> hostName;
};

Identity& State() {
  // Never deleted, so code running during static destruction can still use the mutex and strings.
  static auto& identity = *new Identity;
  return identity;
}

// The first NUL-terminated element of the kernel's copy of our command line.
std::string CommandLineProgram() {
  auto [fd, err] = sys::Open(kCommandLinePath, O_RDONLY);
  if (err) {
    return "";
  }
  FdReader reader(std::move(fd));
  auto [line, readErr] = ReadAll(reader);
  return readErr ? std::string() : line.substr(0, line.find('\0'));
}

Result<std::string> ReadHostname() {
  // The last byte is never handed to gethostname, so the name stays terminated even if it is cut
  // short.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) {
    return {"", SystemError("gethostname", errno)};
  }
  return {std::string(buffer), nullptr};
}

Result<std::string> CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return {std::move(buffer), nullptr};
    }
    // ERANGE means only that the buffer is too small: retry with 512, 1024 and so on.
    if (errno != ERANGE) {
      return {"", SystemError("getwd", errno)};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string CleanPath(const std::string& path) {
  // Normalising "/opt/x/." leaves "/opt/x/", hence the trim below, which spares a lone "/".
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') {
    clean.pop_back();
  }
  return clean;
}

std::string ProgramPath() {
  Identity& state = State();
  std::lock_guard lock(state.mu);
  if (!state.programPath) {
    // A failed read is stored as an empty path and not retried; name and directory are then both
    // ".".
    state.programPath = CommandLineProgram();
  }
  return *state.programPath;
}

}  // namespace

void SetProgramPath(std::string argv0) {
  Identity& state = State();
  std::lock_guard lock(state.mu);
  state.programPath = std::move(argv0);
}

std::string BaseName(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  if (path == "/") {
    return "/";
  }
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  // Keeping the slash makes "/collector" yield "/" instead of an empty path.
  std::string dir = std::filesystem::path(path.substr(0, slash + 1)).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') {
    dir.pop_back();
  }
  return dir.empty() ? "." : dir;
}

std::string ProgramName() {
  return BaseName(ProgramPath());
}

std::string ProgramDir() {
  return DirName(ProgramPath());
}

Result<std::string> AbsoluteProgramDir() {
  const std::string dir = ProgramDir();
  if (dir.starts_with('/')) {
    return {CleanPath(dir), nullptr};
  }
  auto [cwd, err] = CurrentDirectory();
  if (err) {
    return {"", err};
  }
  return {CleanPath(cwd + "/" + dir), nullptr};
}

std::string Hostname(std::string_view fallback) {
  Identity& state = State();
  std::lock_guard lock(state.mu);
  if (state.hostName) {
    return *state.hostName;
  }
  auto [name, err] = ReadHostname();
  if (err) {
    return std::string(fallback);
  }
  state.hostName = std::move(name);
  return *state.hostName;
}

}  // namespace plugin::runtime
