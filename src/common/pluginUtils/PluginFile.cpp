#include "common/pluginUtils/PluginFile.h"

#include <cerrno>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/exception/Exception.h"

namespace plugin {

namespace {

// The same bound the kernel puts on a chain of links.
constexpr int kMaxLinkHops = 40;

// A replacement killed between creating its temporary file and renaming it
// leaves the temporary behind; the next replacement of the same file
// removes those older than this, which no live one can still be using.
constexpr std::int64_t kStaleTemporarySeconds = 60;
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kTemporaryRandomLength = 6;  // the XXXXXX of mkstemp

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

void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = DirectoryOf(target);
  const std::size_t slash = target.rfind('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + std::string(kTemporaryInfix);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const std::int64_t now = ::time(nullptr);
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryRandomLength) {
      continue;
    }
    const std::string path = folder + "/" + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (now - static_cast<std::int64_t>(info.st_mtime) > kStaleTemporarySeconds) {
      // Best effort: one that cannot go now goes on a later replacement.
      (void)sys::Unlink(path);
    }
  }
  ::closedir(dir);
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
    auto [folderInfo, folderErr] = sys::Stat(folder);
    if (folderErr) {
      return {"", folderErr};
    }
    if (!LinkIsTrusted(link, folderInfo)) {
      std::string why = current;
      why.append(": symbolic link not followed, its folder ").append(folder).append(" can be written by others");
      return {"", Refuse(std::move(why))};
    }
    auto [next, readErr] = sys::ReadLink(current);
    if (readErr) {
      return {"", readErr};
    }
    if (next.empty() || next[0] != '/') {
      next.insert(0, folder + "/");
    }
    current = std::move(next);
  }
  return {"", SystemError("resolve " + path, ELOOP)};
}

Result<sys::FileDescriptor> OpenPluginFile(const std::string& path, int flags, mode_t mode, std::int64_t maxSize) {
  // Non-blocking, so that a FIFO cannot hold the open (or a later read) up.
  auto [fd, openErr] = sys::Open(path, flags | O_NONBLOCK, mode);
  if (openErr) {
    return {{}, openErr};
  }
  auto [info, statErr] = sys::Fstat(fd.Get(), path);
  if (statErr) {
    return {{}, statErr};
  }
  if (!S_ISREG(info.st_mode)) {
    return {{}, Refuse(path + ": not a regular file")};
  }
  if (maxSize > 0 && static_cast<std::int64_t>(info.st_size) > maxSize) {
    return {{}, Refuse(path + ": larger than " + std::to_string(maxSize) + " bytes")};
  }
  auto [status, getErr] = sys::Fcntl(fd.Get(), F_GETFL, 0, path);
  if (getErr) {
    return {{}, getErr};
  }
  if (Error setErr = sys::Fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK, path).err) {
    return {{}, setErr};
  }
  return {std::move(fd), nullptr};
}

Result<std::string> ReadPluginFile(const std::string& path) {
  auto [fd, err] = OpenPluginFile(path, O_RDONLY, 0, kMaxPluginFileSize);
  if (err) {
    return {"", err};
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    auto [n, readErr] = sys::Read(fd.Get(), buffer, sizeof buffer);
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

Result<ReplaceFailure> ReplacePluginFile(const std::string& path, std::string_view content) {
  // A link planted where others can write is not followed: the write would
  // replace whatever file it points to.
  auto [target, linkErr] = ResolveTrustedLinks(path);
  if (linkErr) {
    return {ReplaceFailure::Create, linkErr};
  }
  RemoveStaleTemporaries(target);
  mode_t mode = 0;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temporary = target + std::string(kTemporaryInfix) + std::string(kTemporaryRandomLength, 'X');
  auto created = sys::CreateTemporary(temporary, 0, target);
  if (created.err) {
    return {ReplaceFailure::Create, created.err};
  }
  sys::FileDescriptor fd = std::move(created.value);
  const auto fail = [&](ReplaceFailure failure, Error cause) {
    fd.Reset();
    (void)sys::Unlink(temporary);
    return Result<ReplaceFailure>{failure, std::move(cause)};
  };
  if (Error err = sys::Fchmod(fd.Get(), mode, temporary)) {
    return fail(ReplaceFailure::Create, err);
  }
  if (exists) {
    // Keep the owner too where we may (running as root); failure is harmless.
    (void)::fchown(fd.Get(), existing.st_uid, existing.st_gid);
  }
  if (Error err = sys::WriteAll(fd.Get(), content)) {
    return fail(ReplaceFailure::Write, err);
  }
  if (Error err = sys::Fsync(fd.Get(), temporary)) {
    return fail(ReplaceFailure::Write, err);
  }
  if (Error err = fd.Close(temporary)) {
    return fail(ReplaceFailure::Write, err);
  }
  if (Error err = sys::Rename(temporary, target, target)) {
    return fail(ReplaceFailure::Create, err);
  }
  return {ReplaceFailure::None, nullptr};
}

}  // namespace plugin
