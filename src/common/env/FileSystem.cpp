#include "common/env/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugin::env {

namespace {

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.Size = static_cast<std::int64_t>(st.st_size);
  const auto seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.ModTime = Time(seconds, static_cast<std::int32_t>(st.st_mtim.tv_nsec), LocalOffsetSeconds(seconds));
  info.Mode = st.st_mode;
  return info;
}

}  // namespace

bool FileInfo::IsDirectory() const {
  return S_ISDIR(Mode);
}

bool FileInfo::IsRegular() const {
  return S_ISREG(Mode);
}

bool FileInfo::IsSymlink() const {
  return S_ISLNK(Mode);
}

bool FileSystem::Exists(const std::string& path) const {
  return !Stat(path).err;
}

bool FileSystem::IsDirectory(const std::string& path) const {
  auto [info, err] = Stat(path);
  return !err && info.IsDirectory();
}

Result<std::string> FileSystem::ReadFile(const std::string& path) const {
  auto [reader, err] = OpenFile(path);
  if (err) {
    return {"", err};
  }
  return ReadAll(*reader);
}

Result<FileInfo> LocalFileSystem::Stat(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {{}, SystemError("stat " + path, errno)};
  }
  return {InfoOf(st), nullptr};
}

Result<FileInfo> LocalFileSystem::Lstat(const std::string& path) const {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return {{}, SystemError("lstat " + path, errno)};
  }
  return {InfoOf(st), nullptr};
}

Result<std::vector<std::string>> LocalFileSystem::ListDirectory(const std::string& path) const {
  DIR* dir = ::opendir(path.c_str());  // opened close-on-exec
  if (dir == nullptr) {
    return {{}, SystemError("open " + path, errno)};
  }
  std::vector<std::string> names;
  Error err;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        err = SystemError("readdir " + path, errno);
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  if (err) {
    return {{}, err};
  }
  std::sort(names.begin(), names.end());
  return {std::move(names), nullptr};
}

Result<std::string> LocalFileSystem::ReadLink(const std::string& path) const {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      return {"", SystemError("readlink " + path, errno)};
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return {std::move(target), nullptr};
    }
    target.resize(target.size() * 2);  // may have been cut short
  }
}

Result<std::unique_ptr<Reader>> LocalFileSystem::OpenFile(const std::string& path) const {
  auto [fd, err] = OpenDescriptor(path, O_RDONLY);
  if (err) {
    return {nullptr, err};
  }
  return {std::make_unique<FdReader>(fd, true), nullptr};
}

RootedFileSystem::RootedFileSystem(std::string root, std::shared_ptr<const FileSystem> base)
    : root_(std::move(root)), base_(std::move(base)) {
  while (!root_.empty() && root_.back() == '/') {
    root_.pop_back();
  }
}

std::string RootedFileSystem::Map(const std::string& path) const {
  if (path.empty() || path.front() != '/') {
    return path;
  }
  return root_ + std::filesystem::path(path).lexically_normal().string();
}

Result<FileInfo> RootedFileSystem::Stat(const std::string& path) const {
  return base_->Stat(Map(path));
}

Result<FileInfo> RootedFileSystem::Lstat(const std::string& path) const {
  return base_->Lstat(Map(path));
}

Result<std::vector<std::string>> RootedFileSystem::ListDirectory(const std::string& path) const {
  return base_->ListDirectory(Map(path));
}

Result<std::string> RootedFileSystem::ReadLink(const std::string& path) const {
  return base_->ReadLink(Map(path));
}

Result<std::unique_ptr<Reader>> RootedFileSystem::OpenFile(const std::string& path) const {
  return base_->OpenFile(Map(path));
}

std::shared_ptr<const FileSystem> GetFileSystem() {
  // Never destroyed: workers abandoned by time-boxed calls may still read
  // files while the process exits.
  static const auto* local = new std::shared_ptr<const FileSystem>(std::make_shared<LocalFileSystem>());
  return *local;
}

}  // namespace plugin::env
