#pragma once

// The one seam for touching the file system outside Env's file reads:
// existence tests, directory listings, link targets, file sizes and times.
// A test roots the whole program in a fixture tree by handing out a
// RootedFileSystem instead of the machine's own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"
#include "common/timeutil/Time.h"

namespace plugin::env {

// The most bytes read from one opened file. Nothing the collectors read
// comes near it; an endless source (a device or a FIFO where a file is
// expected) or a huge file is cut there, and the read fails.
inline constexpr std::int64_t kMaxFileRead = std::int64_t{32} * 1024 * 1024;

struct FileInfo {
  std::int64_t Size = 0;
  Time ModTime;              // in the local zone
  std::uint32_t Mode = 0;    // type and permission bits, as st_mode
  std::uint32_t Uid = 0;     // the owner
  std::uint64_t Device = 0;  // the device a block or character node stands for, as st_rdev

  [[nodiscard]] bool IsDirectory() const;
  [[nodiscard]] bool IsRegular() const;
  [[nodiscard]] bool IsSymlink() const;
  [[nodiscard]] bool IsBlockDevice() const;
};

// A directory entry and when it was last modified (in UTC).
struct EntryTime {
  std::string Name;
  Time ModTime;

  bool operator==(const EntryTime&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Follows symbolic links.
  [[nodiscard]] virtual Result<FileInfo> Stat(const std::string& path) const = 0;
  // Describes a symbolic link itself.
  [[nodiscard]] virtual Result<FileInfo> Lstat(const std::string& path) const = 0;
  // Entry names, sorted, without "." and "..".
  [[nodiscard]] virtual Result<std::vector<std::string>> ListDirectory(const std::string& path) const = 0;
  // The entries of a directory whose names end with `suffix` (none is "."
  // or ".."), each with its modification time (links followed), in no set
  // order. One pass over the directory: where thousands of entries are
  // asked for, one open of the directory beats one walk of the full path
  // per entry. An entry that vanishes meanwhile is left out.
  [[nodiscard]] virtual Result<std::vector<EntryTime>> ListModTimes(const std::string& path,
                                                                    std::string_view suffix) const;
  // The target of a symbolic link as stored.
  [[nodiscard]] virtual Result<std::string> ReadLink(const std::string& path) const = 0;
  // Opens a file for reading; destroying the reader closes it. Reading
  // never waits for a writer (a FIFO or a terminal gives what it holds, or
  // fails) and stops with an error after kMaxFileRead bytes.
  [[nodiscard]] virtual Result<std::unique_ptr<Reader>> OpenFile(const std::string& path) const = 0;
  // Opens a file in a folder that others can write, which must not lead
  // the reader anywhere else: a symbolic link at the last step is not
  // followed, and only a regular file with no other name (a hard link
  // lends a file its owner's rights, not the planter's) and of at most
  // `maxSize` bytes is read, never waiting on a FIFO. Reading stops with an
  // error after `maxSize` bytes.
  [[nodiscard]] virtual Result<std::unique_ptr<Reader>> OpenUntrustedFile(const std::string& path,
                                                                          std::int64_t maxSize) const = 0;

  [[nodiscard]] bool Exists(const std::string& path) const;
  [[nodiscard]] bool IsDirectory(const std::string& path) const;
  [[nodiscard]] Result<std::string> ReadFile(const std::string& path) const;
};

// The machine's own file system.
class LocalFileSystem final : public FileSystem {
 public:
  // Told the path of every file whose reading was cut at kMaxFileRead.
  using CutNotice = std::function<void(const std::string& path)>;

  LocalFileSystem() = default;
  explicit LocalFileSystem(CutNotice notice) : notice_(std::move(notice)) {}

  [[nodiscard]] Result<FileInfo> Stat(const std::string& path) const override;
  [[nodiscard]] Result<FileInfo> Lstat(const std::string& path) const override;
  [[nodiscard]] Result<std::vector<std::string>> ListDirectory(const std::string& path) const override;
  [[nodiscard]] Result<std::vector<EntryTime>> ListModTimes(const std::string& path,
                                                            std::string_view suffix) const override;
  [[nodiscard]] Result<std::string> ReadLink(const std::string& path) const override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenFile(const std::string& path) const override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenUntrustedFile(const std::string& path,
                                                                  std::int64_t maxSize) const override;

 private:
  CutNotice notice_;
};

// Maps every absolute path into `root` ("/proc/meminfo" is
// "<root>/proc/meminfo") and hands it to `base`; ".." cannot climb out of
// the root. Relative paths and link targets are passed on unchanged, so a
// fixture tree uses relative links where the OS itself follows them.
class RootedFileSystem final : public FileSystem {
 public:
  RootedFileSystem(std::string root, std::shared_ptr<const FileSystem> base);

  [[nodiscard]] Result<FileInfo> Stat(const std::string& path) const override;
  [[nodiscard]] Result<FileInfo> Lstat(const std::string& path) const override;
  [[nodiscard]] Result<std::vector<std::string>> ListDirectory(const std::string& path) const override;
  [[nodiscard]] Result<std::vector<EntryTime>> ListModTimes(const std::string& path,
                                                            std::string_view suffix) const override;
  [[nodiscard]] Result<std::string> ReadLink(const std::string& path) const override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenFile(const std::string& path) const override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> OpenUntrustedFile(const std::string& path,
                                                                  std::int64_t maxSize) const override;

  // The path `base` is asked for.
  [[nodiscard]] std::string Map(const std::string& path) const;

 private:
  std::string root_;
  std::shared_ptr<const FileSystem> base_;
};

// Why someone other than root could change what `path` holds: it (a
// regular file, not a link), or a folder on its way from "/", belongs to
// another user than root (or the user this process runs as, who could
// change it anyway) or can be written by group or others. None when only
// root can. `path` must be absolute. Used for what names a program run as
// root.
[[nodiscard]] Error CheckRootOnly(const FileSystem& files, const std::string& path);

// The first of the fixed system program folders (/sbin, /usr/sbin,
// /usr/local/sbin, /usr/bin) holding `name`; never the working folder or
// PATH, which others may have put a program of that name in.
[[nodiscard]] Result<std::string> FindSystemProgram(const FileSystem& files, std::string_view name);

// The machine's own file system, shared by the whole program.
[[nodiscard]] std::shared_ptr<const FileSystem> GetFileSystem();

}  // namespace plugin::env
