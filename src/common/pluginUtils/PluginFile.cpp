#include "common/pluginUtils/PluginFile.h"

#include <cerrno>
#include <climits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exception/Exception.h"
#include "common/pluginUtils/Stream.h"

namespace plugin {

namespace {

// The same bound the kernel puts on a chain of links.
constexpr int kMaxLinkHops = 40;

Error Refuse(std::string text) {
  return Error(std::make_shared<RefusedFileError>(std::move(text)));
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool LinkIsTrusted(const struct stat& link, const struct stat& folder) {
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return true;
  }
  // In a sticky folder nobody but its owner can replace a link.
  return (folder.st_mode & S_ISVTX) != 0 && (link.st_uid == 0 || link.st_uid == ::geteuid());
}

}  // namespace

bool IsRefusedFile(const Error& err) {
  if (err.As<RefusedFileError>() != nullptr) {
    return true;
  }
  const auto* wrapper = err.As<exception::Exception>();
  return wrapper != nullptr && IsRefusedFile(wrapper->GetInnerError());
}

Result<std::string> ResolveTrustedLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat link {};
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      // Missing or not a link: the open that follows reports any problem.
      return {current, nullptr};
    }
    const std::string folder = DirectoryOf(current);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
      return {"", SystemError("stat " + folder, errno)};
    }
    if (!LinkIsTrusted(link, folderInfo)) {
      std::string why = current;
      why.append(": symbolic link not followed, its folder ").append(folder).append(" can be written by others");
      return {"", Refuse(std::move(why))};
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    if (n < 0) {
      return {"", SystemError("readlink " + current, errno)};
    }
    std::string next(target, static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') {
      next.insert(0, folder + "/");
    }
    current = std::move(next);
  }
  return {"", SystemError("resolve " + path, ELOOP)};
}

Result<int> OpenPluginFile(const std::string& path, int flags, mode_t mode, std::int64_t maxSize) {
  // Non-blocking, so that a FIFO cannot hold the open (or a later read) up.
  auto [fd, openErr] = OpenDescriptor(path, flags | O_NONBLOCK, mode);
  if (openErr) {
    return {-1, openErr};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int statErrno = errno;
    ::close(fd);
    return {-1, SystemError("stat " + path, statErrno)};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return {-1, Refuse(path + ": not a regular file")};
  }
  if (maxSize > 0 && static_cast<std::int64_t>(info.st_size) > maxSize) {
    ::close(fd);
    return {-1, Refuse(path + ": larger than " + std::to_string(maxSize) + " bytes")};
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int fcntlErrno = errno;
    ::close(fd);
    return {-1, SystemError("fcntl " + path, fcntlErrno)};
  }
  return {fd, nullptr};
}

Result<std::string> ReadPluginFile(const std::string& path) {
  auto [fd, err] = OpenPluginFile(path, O_RDONLY, 0, kMaxPluginFileSize);
  if (err) {
    return {"", err};
  }
  FdReader reader(fd, true);
  std::string out;
  char buffer[4096];
  for (;;) {
    auto [n, readErr] = reader.Read(buffer, sizeof buffer);
    if (readErr) {
      return {"", SystemError("read " + path, readErr.Errno())};
    }
    if (n == 0) {
      return {std::move(out), nullptr};
    }
    out.append(buffer, n);
    // A file still growing while it is read is held to the same limit.
    if (static_cast<std::int64_t>(out.size()) > kMaxPluginFileSize) {
      return {"", Refuse(path + ": larger than " + std::to_string(kMaxPluginFileSize) + " bytes")};
    }
  }
}

}  // namespace plugin
