/*
 * Answers questions about files and hands out size-limited readers, either straight from the
 * machine or with a root folder put in front of absolute paths. The base class builds its helpers
 * on the virtual calls, so a RootedFileSystem gets them with its mapping already applied.
 * LocalFileSystem makes the system calls and turns a failure's errno into an Error naming the call
 * and the path. CheckRootOnly and FindSystemProgram take the file system as an argument, so they
 * see whichever tree the caller works in.
 */
#include "common/env/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/format/Formatter.h"
#include "common/sys/FileDescriptor.h"

namespace plugin::env {

namespace {

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.Size = static_cast<std::int64_t>(st.st_size);
  const auto seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  // The zone offset is looked up for the file's own second, not for the present one, since a
  // zone's offset can change over the year.
  info.ModTime = Time(seconds, static_cast<std::int32_t>(st.st_mtim.tv_nsec), LocalOffsetSeconds(seconds));
  info.Mode = st.st_mode;
  info.Device = static_cast<std::uint64_t>(st.st_rdev);
  info.Uid = st.st_uid;
  return info;
}

// Gives at most `cap` bytes of a file; reading on past them fails.
class CappedReader final : public Reader {
 public:
  // The notice is copied into the reader, so the reader may outlive the file system that opened
  // it.
  CappedReader(sys::FileDescriptor fd, std::string path, const LocalFileSystem::CutNotice& notice,
               std::int64_t cap = kMaxFileRead)
      : file_(std::move(fd)), path_(std::move(path)), notice_(notice), cap_(static_cast<std::uint64_t>(cap)) {}

  // With a cap of 10 and a 12-byte file, a first call with a 64-byte buffer gives at most 10
  // bytes. Once those are taken, the next call has no room left, finds one more byte by probing
  // and fails. A file of exactly 10 bytes ends without an error.
  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::uint64_t room = cap_ - taken_;
    if (room == 0) {
      // Only more bytes make the file too large; its end is fine.
      char probe = 0;
      auto [n, err] = file_.Read(&probe, 1);
      if (err || n == 0) {
        return {0, err};
      }
      // A caller may go on reading after the failure; cut_ keeps the notice to one per reader.
      if (!cut_ && notice_) {
        notice_(path_);
      }
      cut_ = true;
      return {0, Errorf("read %s: more than %d bytes, the rest is not read", path_, cap_)};
    }
    auto [n, err] = file_.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, room)));
    taken_ += n;
    return {n, err};
  }

  // The cap counts bytes handed out, not the position: seeking back frees no room, and bytes read
  // twice count twice.
  Result<std::uint64_t> Seek(std::uint64_t offset) override { return file_.Seek(offset); }

 private:
  FdReader file_;
  std::string path_;
  LocalFileSystem::CutNotice notice_;
  std::uint64_t cap_;
  std::uint64_t taken_ = 0;
  bool cut_ = false;
};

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

bool FileInfo::IsBlockDevice() const {
  return S_ISBLK(Mode);
}

namespace {

// The order matters: a name present in several folders resolves to the earliest one listed.
constexpr std::string_view kSystemProgramFolders[] = {"/sbin/", "/usr/sbin/", "/usr/local/sbin/", "/usr/bin/"};

// Either write bit is enough to refuse, so mode 0664 fails even when the group is root's, while
// 0755 passes.
Error CheckOwnerAndMode(const std::string& path, const FileInfo& info) {
  if (info.Uid != 0 && info.Uid != ::geteuid()) {
    return Errorf("%s: owned by user %d", path, info.Uid);
  }
  if ((info.Mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Errorf("%s: writable by group or others", path);
  }
  return nullptr;
}

}  // namespace

Error CheckRootOnly(const FileSystem& files, const std::string& path) {
  if (!path.starts_with('/')) {
    return Errorf("%s: not an absolute path", path);
  }
  // Lstat, so that a link at the path itself is refused as not regular instead of being judged by
  // its target.
  auto [info, err] = files.Lstat(path);
  if (err) {
    return err;
  }
  if (!info.IsRegular()) {
    return Errorf("%s: not a regular file", path);
  }
  if (Error refused = CheckOwnerAndMode(path, info)) {
    return refused;
  }
  std::string folder = path;
  // Climbs one folder at a time: "/etc/app/run" checks "/etc/app", then "/etc", then "/". A slash
  // at position 0 keeps one character, so the climb ends on "/" rather than on an empty string.
  while (folder != "/") {
    const std::size_t slash = folder.rfind('/');
    folder.resize(slash == 0 ? 1 : slash);
    // Stat, unlike the check of the file: a link's own mode on Linux reads as writable by
    // everyone, so a folder reached through a link is judged by the folder it leads to.
    auto [folderInfo, folderErr] = files.Stat(folder);
    if (folderErr) {
      return folderErr;
    }
    if (Error refused = CheckOwnerAndMode(folder, folderInfo)) {
      return refused;
    }
  }
  return nullptr;
}

Result<std::string> FindSystemProgram(const FileSystem& files, std::string_view name) {
  for (const std::string_view folder : kSystemProgramFolders) {
    std::string path = std::string(folder) + std::string(name);
    // A failed Stat or a directory of that name only moves the search on to the next folder.
    if (auto [info, err] = files.Stat(path); !err && !info.IsDirectory()) {
      return {std::move(path), nullptr};
    }
  }
  return {"", Errorf("Unable to find the '%v' binary", name)};
}

// Any failure of Stat counts as absent, so a dangling link, or a path behind a folder that may not
// be searched, does not exist here.
bool FileSystem::Exists(const std::string& path) const {
  return !Stat(path).err;
}

bool FileSystem::IsDirectory(const std::string& path) const {
  auto [info, err] = Stat(path);
  return !err && info.IsDirectory();
}

// Goes through OpenFile, so a limit set by that reader holds here too.
Result<std::string> FileSystem::ReadFile(const std::string& path) const {
  auto [reader, err] = OpenFile(path);
  if (err) {
    return {"", err};
  }
  return ReadAll(*reader);
}

// The plain way for any file system: one listing, then one Stat of the full path per matching
// name. An entry whose Stat fails is left out without failing the whole call.
Result<std::vector<EntryTime>> FileSystem::ListModTimes(const std::string& path, std::string_view suffix) const {
  auto [names, err] = ListDirectory(path);
  if (err) {
    return {{}, err};
  }
  std::vector<EntryTime> entries;
  for (const std::string& name : names) {
    if (!name.ends_with(suffix)) {
      continue;
    }
    std::string entry = path;
    entry.append("/").append(name);
    if (auto [info, statErr] = Stat(entry); !statErr) {
      entries.push_back({name, info.ModTime.UTC()});
    }
  }
  return {std::move(entries), nullptr};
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

namespace {

// Calls `each(folder descriptor, name)` for every entry of the folder but
// "." and "..", in the order the kernel lists them.
template <class Each>
Error ForEachEntry(const std::string& path, Each each) {
  DIR* dir = ::opendir(path.c_str());  // opened close-on-exec
  if (dir == nullptr) {
    return SystemError("open " + path, errno);
  }
  const int fd = ::dirfd(dir);
  Error err;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every pass because the callback may have set it.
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
      each(fd, entry->d_name);
    }
  }
  ::closedir(dir);
  return err;
}

}  // namespace

Result<std::vector<std::string>> LocalFileSystem::ListDirectory(const std::string& path) const {
  std::vector<std::string> names;
  // A listing that breaks off halfway is dropped whole, so callers never take part of a folder for
  // all of it.
  if (Error err = ForEachEntry(path, [&](int /*fd*/, const char* name) { names.emplace_back(name); })) {
    return {{}, err};
  }
  std::sort(names.begin(), names.end());
  return {std::move(names), nullptr};
}

Result<std::vector<EntryTime>> LocalFileSystem::ListModTimes(const std::string& path, std::string_view suffix) const {
  std::vector<EntryTime> entries;
  Error err = ForEachEntry(path, [&](int fd, const char* name) {
    struct stat st {};
    // The name is resolved against the open folder's descriptor, which saves walking the full path
    // again. Flags of 0 follow links, and an entry that cannot be examined is skipped.
    if (!std::string_view(name).ends_with(suffix) || ::fstatat(fd, name, &st, 0) != 0) {
      return;
    }
    entries.push_back({name, Time(st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0)});
  });
  if (err) {
    return {{}, err};
  }
  return {std::move(entries), nullptr};
}

Result<std::string> LocalFileSystem::ReadLink(const std::string& path) const {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      return {"", SystemError("readlink " + path, errno)};
    }
    // readlink cuts a long target without saying so, so only a result shorter than the buffer is
    // known to be whole. A 255-byte target fits at once; one of 256 bytes fills the buffer and is
    // read again with 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return {std::move(target), nullptr};
    }
    target.resize(target.size() * 2);  // may have been cut short
  }
}

Result<std::unique_ptr<Reader>> LocalFileSystem::OpenFile(const std::string& path) const {
  // Non-blocking, for good: a FIFO or a terminal planted where a file is
  // expected must not hold a collector up, at the open or at a read. A
  // regular file or a disk reads the same either way.
  auto [fd, err] = sys::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (err) {
    return {nullptr, err};
  }
  return {std::make_unique<CappedReader>(std::move(fd), path, notice_), nullptr};
}

Result<std::unique_ptr<Reader>> LocalFileSystem::OpenUntrustedFile(const std::string& path,
                                                                   std::int64_t maxSize) const {
  // With O_NOFOLLOW, open fails with ELOOP when the last step of the path is a link.
  auto [fd, err] = sys::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (err) {
    if (err.Errno() == ELOOP) {
      return {nullptr, Errorf("%s: symbolic link not followed", path)};
    }
    return {nullptr, err};
  }
  // What was opened is checked, not what the name pointed to a moment
  // before.
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    return {nullptr, SystemError("fstat " + path, errno)};
  }
  if (!S_ISREG(st.st_mode)) {
    return {nullptr, Errorf("%s: not a regular file", path)};
  }
  if (st.st_nlink > 1) {
    return {nullptr, Errorf("%s: a file with other names (hard links) is not read", path)};
  }
  // A file of exactly maxSize bytes passes. It can still grow after this test, which is why the
  // reader below is capped at maxSize as well.
  if (st.st_size > maxSize) {
    return {nullptr, Errorf("%s: larger than %d bytes", path, maxSize)};
  }
  return {std::make_unique<CappedReader>(std::move(fd), path, nullptr, maxSize), nullptr};
}

RootedFileSystem::RootedFileSystem(std::string root, std::shared_ptr<const FileSystem> base)
    : root_(std::move(root)), base_(std::move(base)) {
  // Map appends paths that begin with a slash, so "/fixture/" is kept as "/fixture". A root of "/"
  // becomes empty and maps each path to its normalized self.
  while (!root_.empty() && root_.back() == '/') {
    root_.pop_back();
  }
}

std::string RootedFileSystem::Map(const std::string& path) const {
  if (path.empty() || path.front() != '/') {
    return path;
  }
  // Normalizing before the root is put in front is what keeps ".." inside: "/proc/../../etc/hosts"
  // becomes "/etc/hosts" first, and then "<root>/etc/hosts".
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

Result<std::vector<EntryTime>> RootedFileSystem::ListModTimes(const std::string& path, std::string_view suffix) const {
  return base_->ListModTimes(Map(path), suffix);
}

Result<std::string> RootedFileSystem::ReadLink(const std::string& path) const {
  return base_->ReadLink(Map(path));
}

Result<std::unique_ptr<Reader>> RootedFileSystem::OpenFile(const std::string& path) const {
  return base_->OpenFile(Map(path));
}

Result<std::unique_ptr<Reader>> RootedFileSystem::OpenUntrustedFile(const std::string& path,
                                                                    std::int64_t maxSize) const {
  return base_->OpenUntrustedFile(Map(path), maxSize);
}

std::shared_ptr<const FileSystem> GetFileSystem() {
  // Never destroyed: workers abandoned by time-boxed calls may still read
  // files while the process exits.
  static const auto* local = new std::shared_ptr<const FileSystem>(std::make_shared<LocalFileSystem>());
  return *local;
}

}  // namespace plugin::env
