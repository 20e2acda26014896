#include "common/runtime/logger/RotatingFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "common/format/Formatter.h"
#include "common/pluginUtils/PluginFile.h"
#include "common/sys/FileDescriptor.h"
#include "common/timeutil/DateReader.h"

namespace plugin::logger {

namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewDirMode = 0755;
constexpr std::int64_t kSecondsPerDay = std::int64_t{24} * 60 * 60;
constexpr std::string_view kCompressSuffix = ".gz";
// A compressed copy is written under this extra suffix (made unique, since
// two processes may compress the same backup at once) and renamed when
// complete, so a crash never leaves a truncated .gz under the final name.
constexpr std::string_view kPartialSuffix = ".tmp-XXXXXX";
constexpr std::string_view kPartialInfix = ".tmp-";
// A partial older than this was left by a compression that was killed: no
// live one takes that long over a log of a few megabytes.
constexpr std::int64_t kStalePartialSeconds = 60;
// Another process may rotate the file between our open and our lock; each
// time it does we follow to the new file, but not forever.
constexpr int kMaxReopens = 100;
// Backups made in the same millisecond get the next free millisecond.
constexpr int kMaxBackupNameTries = 1000;

// A failed rename of a log file names both paths.
Error RenameFile(const std::string& from, const std::string& to) {
  return sys::Rename(from, to, from + " " + to);
}

Error MakeDirs(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == ".") {
    return nullptr;
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? Error() : SystemError("mkdir " + dir, ENOTDIR);
  }
  const std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Error err = MakeDirs(dir.substr(0, slash))) {
      return err;
    }
  }
  if (Error err = sys::MakeDirectory(dir, kNewDirMode); err && err.Errno() != EEXIST) {
    return err;
  }
  return nullptr;
}

// --- names of the log file and its backups -------------------------------

struct NameParts {
  std::string dir;     // "." when the name has no directory
  std::string prefix;  // base name without extension, then "-"
  std::string ext;     // ".log"
};

NameParts SplitName(std::string_view fileName) {
  NameParts parts;
  const std::size_t slash = fileName.rfind('/');
  std::string_view base = fileName;
  parts.dir = ".";
  if (slash != std::string_view::npos) {
    parts.dir = slash == 0 ? "/" : std::string(fileName.substr(0, slash));
    base = fileName.substr(slash + 1);
  }
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    parts.ext = std::string(base.substr(dot));
    base = base.substr(0, dot);
  }
  parts.prefix = std::string(base) + "-";
  return parts;
}

std::string DirectoryOf(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? "/" : std::string(fileName.substr(0, slash));
}

std::string FormatBackupTime(const plugin::Time& at) {
  const CivilTime c = at.UTC().Civil();
  char buffer[40];
  (void)std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d-%02d-%02d.%03d", static_cast<long long>(c.year),
                      c.month, c.day, c.hour, c.minute, c.second, c.nanosecond / 1000000);
  return buffer;
}

// The time in a backup name, 2024-05-01T10-20-30.123 (dashes instead of
// colons keep the name usable on every file system), or nothing when `text`
// is not exactly one of a real date.
std::optional<plugin::Time> ParseBackupTime(std::string_view text) {
  auto [time, err] = DateReader(text)
                         .Year()
                         .Literal("-")
                         .MonthNumber()
                         .Literal("-")
                         .Day(2)
                         .Literal("T")
                         .Hour(2)
                         .Literal("-")
                         .Minute()
                         .Literal("-")
                         .Second()
                         .Literal(".")
                         .Milliseconds()
                         .Instant();
  if (err) {
    return std::nullopt;
  }
  return time;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Two names of one place, compared without touching the file system
// (neither may exist yet).
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code errA;
  std::error_code errB;
  const std::filesystem::path absA = std::filesystem::absolute(a, errA).lexically_normal();
  const std::filesystem::path absB = std::filesystem::absolute(b, errB).lexically_normal();
  return !errA && !errB && absA == absB;
}

bool Newer(const plugin::Time& a, const plugin::Time& b) {
  if (a.UnixSeconds() != b.UnixSeconds()) {
    return a.UnixSeconds() > b.UnixSeconds();
  }
  return a.Nanosecond() > b.Nanosecond();
}

struct Backup {
  std::string path;
  std::string name;  // file name without directory
  plugin::Time time;
  bool compressed = false;
};

// Whether `path` is a regular file of this process's user, the link
// itself when it is one. The log folder may be shared: what others put
// there, or links to what they cannot read, is not ours to compress or
// remove.
bool IsOwnRegularFile(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// Partial compressed copies of this log's backups that a killed run left
// behind: "<backup>.gz.tmp-XXXXXX".
std::vector<std::string> ListStalePartials(const std::string& fileName) {
  const NameParts parts = SplitName(fileName);
  const std::string compressedExt = parts.ext + std::string(kCompressSuffix) + std::string(kPartialInfix);
  const std::size_t randomLength = kPartialSuffix.size() - kPartialInfix.size();
  const std::int64_t now = ::time(nullptr);
  std::vector<std::string> stale;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parts.dir, ec)) {
    const std::string name = entry.path().filename().string();
    std::string_view rest = name;
    if (!rest.starts_with(parts.prefix) || rest.size() < parts.prefix.size() + compressedExt.size() + randomLength) {
      continue;
    }
    rest.remove_prefix(parts.prefix.size());
    rest.remove_suffix(randomLength);
    if (!rest.ends_with(compressedExt)) {
      continue;
    }
    rest.remove_suffix(compressedExt.size());
    struct stat info {};
    const std::string path = entry.path().string();
    if (ParseBackupTime(rest) && IsOwnRegularFile(path, info) &&
        now - static_cast<std::int64_t>(info.st_mtime) > kStalePartialSeconds) {
      stale.push_back(path);
    }
  }
  return stale;
}

// This log's backups, newest first. Other files in the directory, including
// other logs sharing the prefix, never parse as a time and are left alone.
std::vector<Backup> ListBackups(const std::string& fileName) {
  const NameParts parts = SplitName(fileName);
  std::vector<Backup> backups;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(parts.dir, ec)) {
    struct stat info {};
    if (!IsOwnRegularFile(entry.path().string(), info)) {
      continue;
    }
    const std::string name = entry.path().filename().string();
    std::string_view rest = name;
    if (!rest.starts_with(parts.prefix)) {
      continue;
    }
    rest.remove_prefix(parts.prefix.size());
    Backup backup{entry.path().string(), name, {}, false};
    const std::string compressedExt = parts.ext + std::string(kCompressSuffix);
    if (rest.ends_with(compressedExt)) {
      rest.remove_suffix(compressedExt.size());
      backup.compressed = true;
    } else if (rest.ends_with(parts.ext)) {
      rest.remove_suffix(parts.ext.size());
    } else {
      continue;
    }
    const std::optional<plugin::Time> time = ParseBackupTime(rest);
    if (!time) {
      continue;
    }
    backup.time = *time;
    backups.push_back(std::move(backup));
  }
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return Newer(a.time, b.time); });
  return backups;
}

// Compresses `source` into `target` (gzip) keeping the source's mode, but
// no wider than `widest`, then removes the source. The source must still
// be a regular file of ours when opened: it may have been swapped since it
// was listed.
Error CompressFile(const std::string& source, const std::string& target, mode_t widest) {
  auto [in, openErr] = sys::Open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (openErr) {
    return openErr;
  }
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return MakeError(source + ": not a regular file of this user");
  }
  std::string partial = target + std::string(kPartialSuffix);
  const mode_t mode = info.st_mode & 07777 & widest;
  auto [out, createErr] = sys::CreateTemporary(partial, O_CLOEXEC, partial);
  if (createErr) {
    return createErr;
  }
  Error err = sys::Fchmod(out.Get(), mode, partial);
  gzFile gz = err ? nullptr : gzdopen(out.Get(), "wb");
  if (gz != nullptr) {
    (void)out.Release();  // gzclose closes it
  } else if (!err) {
    err = MakeError("gzip " + partial + ": cannot start compression");
  }
  char buffer[64 * 1024];
  while (!err) {
    auto [n, readErr] = sys::Read(in.Get(), buffer, sizeof buffer);
    if (readErr) {
      err = readErr;
      break;
    }
    if (n == 0) {
      break;
    }
    if (gzwrite(gz, buffer, static_cast<unsigned>(n)) == 0) {
      err = MakeError("gzip " + partial + ": write failed");
    }
  }
  in.Reset();
  if (gz != nullptr && gzclose(gz) != Z_OK && !err) {
    err = MakeError("gzip " + partial + ": close failed");
  }
  out.Reset();
  if (!err) {
    err = RenameFile(partial, target);
  }
  if (err) {
    (void)sys::Unlink(partial);
    return err;
  }
  // A process compressing the same backup at the same time may have
  // removed it already; its copy and ours are the same.
  if (Error removeErr = sys::Unlink(source); removeErr && removeErr.Errno() != ENOENT) {
    return removeErr;
  }
  return nullptr;
}

}  // namespace

RotatingFileWriter::RotatingFileWriter(RotationOptions options) : options_(std::move(options)) {}

RotatingFileWriter::~RotatingFileWriter() {
  (void)Close();
}

std::string RotatingFileWriter::BackupName(std::string_view fileName, const plugin::Time& at) {
  const NameParts parts = SplitName(fileName);
  std::string name = parts.prefix + FormatBackupTime(at) + parts.ext;
  const std::size_t slash = fileName.rfind('/');
  if (slash == std::string_view::npos) {
    return name;
  }
  return std::string(fileName.substr(0, slash + 1)) + name;
}

plugin::Time RotatingFileWriter::Now() const {
  return options_.clock ? options_.clock() : plugin::Time::NowUTC();
}

// Several plugin processes may write the same log at once. Each write holds
// an advisory lock on the file, so only one of them rotates it, and appends
// only after checking that the file it holds is still the one at the path:
// a file another process rotated away is left for the new one.
Error RotatingFileWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  const auto length = static_cast<std::int64_t>(data.size());
  if (length > options_.maxSizeBytes) {
    return Errorf("write length %d exceeds maximum file size %d", length, options_.maxSizeBytes);
  }
  if (!fd_.Valid()) {
    RequestCleanup();
  }
  if (Error err = LockCurrentFile()) {
    return err;
  }
  auto [info, statErr] = sys::Fstat(fd_.Get(), options_.fileName);
  if (statErr) {
    UnlockFile();
    return Errorf("error getting log file info: %s", statErr.Text());
  }
  if (static_cast<std::int64_t>(info.st_size) + length > options_.maxSizeBytes) {
    if (Error err = Rotate(info.st_mode & 07777)) {
      UnlockFile();
      return err;
    }
  }
  Error err = sys::WriteAll(fd_.Get(), data);
  UnlockFile();
  return err;
}

Error RotatingFileWriter::Close() {
  std::lock_guard lock(mu_);
  CloseFile();
  StopCleanup();
  return nullptr;
}

void RotatingFileWriter::CloseFile() {
  fd_.Reset();
}

void RotatingFileWriter::UnlockFile() {
  if (fd_.Valid()) {
    (void)sys::Lock(fd_.Get(), LOCK_UN);
  }
}

Error RotatingFileWriter::LockCurrentFile() {
  for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
    if (!fd_.Valid()) {
      if (Error err = OpenCurrent()) {
        return err;
      }
      if (!fd_.Valid()) {
        continue;  // another process made the file first; open that one
      }
    }
    if (Error err = sys::Lock(fd_.Get(), LOCK_EX)) {
      return Errorf("error getting log file info: %s", err.Text());
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_.Get(), &held) == 0 && ::stat(options_.fileName.c_str(), &named) == 0 && SameFile(held, named)) {
      return nullptr;
    }
    CloseFile();  // rotated away meanwhile; closing drops the lock
  }
  return Errorf("can't open new logfile: %s", options_.fileName + ": replaced too often while opening");
}

Error RotatingFileWriter::OpenCurrent() {
  // Running as root, a link planted by someone else must not make the log
  // append to (or create) a file of their choice.
  auto [path, linkErr] = ResolveTrustedLinks(options_.fileName);
  if (linkErr) {
    return Refused(linkErr);
  }
  if (Error err = CheckNotProtected(path, -1)) {
    return Refused(err);
  }
  auto [fd, openErr] = OpenPluginFile(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (!openErr) {
    if (Error err = CheckNotProtected(path, fd.Get())) {
      return Refused(err);
    }
    fd_ = std::move(fd);
    return nullptr;
  }
  if (IsRefusedFile(openErr)) {
    return Refused(openErr);
  }
  if (openErr.Errno() == ENOENT) {
    return CreateFile(path, kNewFileMode);
  }
  // An old file we cannot append to is set aside rather than losing the
  // records; anything else (a FIFO without a reader, say) is left alone.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Refused(MakeError(path + ": not a regular file"));
  }
  const mode_t mode = info.st_mode & 07777;
  if (Error err = RenameFile(options_.fileName, FreeBackupName())) {
    return Errorf("can't rename log file: %s", err.Text());
  }
  return CreateFile(options_.fileName, mode);
}

Error RotatingFileWriter::CreateFile(const std::string& path, mode_t mode) {
  if (Error err = MakeDirs(DirectoryOf(path))) {
    return Errorf("can't make directories for new logfile: %s", err.Text());
  }
  auto [fd, openErr] = OpenPluginFile(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (openErr.Errno() == EEXIST) {
    return nullptr;  // made by another process just now: the caller opens it
  }
  if (openErr) {
    return Errorf("can't open new logfile: %s", openErr.Text());
  }
  // The umask must not narrow or widen what the log file had.
  if (Error err = sys::Fchmod(fd.Get(), mode, path)) {
    return Errorf("can't open new logfile: %s", err.Text());
  }
  fd_ = std::move(fd);
  return nullptr;
}

Error RotatingFileWriter::CheckNotProtected(const std::string& path, int fd) const {
  struct stat mine {};
  if (fd >= 0) {
    auto [info, err] = sys::Fstat(fd, path);
    if (err) {
      return err;
    }
    mine = info;
  }
  for (const std::string& other : options_.protectedFiles) {
    if (other.empty()) {
      continue;
    }
    struct stat theirs {};
    const bool same = fd >= 0 ? ::stat(other.c_str(), &theirs) == 0 && SameFile(mine, theirs) : SamePath(path, other);
    if (same) {
      return Errorf("%s: same file as %s", path, other);
    }
  }
  return nullptr;
}

Error RotatingFileWriter::Refused(const Error& why) {
  // The log cannot say why the log is refused; standard error can, once.
  if (!refusalReported_) {
    refusalReported_ = true;
    const std::string line = "log file refused: " + why.Text() + "\n";
    (void)sys::WriteAll(STDERR_FILENO, line);
  }
  return Errorf("can't open new logfile: %s", why.Text());
}

std::string RotatingFileWriter::FreeBackupName() const {
  const plugin::Time now = Now();
  for (int tries = 0; tries < kMaxBackupNameTries; ++tries) {
    const std::int64_t nanos = static_cast<std::int64_t>(now.Nanosecond()) + tries * std::int64_t{1000000};
    const plugin::Time bumped(now.UnixSeconds() + nanos / 1000000000, static_cast<int>(nanos % 1000000000), 0);
    std::string name = BackupName(options_.fileName, bumped);
    if (!Exists(name) && !Exists(name + std::string(kCompressSuffix))) {
      return name;
    }
  }
  return BackupName(options_.fileName, now);
}

// Called with the current file locked; leaves the new file locked.
Error RotatingFileWriter::Rotate(mode_t mode) {
  if (Error err = RenameFile(options_.fileName, FreeBackupName())) {
    return Errorf("can't rename log file: %s", err.Text());
  }
  CloseFile();
  if (Error err = CreateFile(options_.fileName, mode)) {
    return err;
  }
  RequestCleanup();
  return LockCurrentFile();
}

void RotatingFileWriter::RequestCleanup() {
  {
    std::lock_guard lock(cleanupMu_);
    cleanupPending_ = true;
  }
  if (cleanupThread_.joinable()) {
    cleanupWake_.notify_one();
    return;
  }
  try {
    cleanupThread_ = std::thread(&RotatingFileWriter::CleanupLoop, this);
  } catch (const std::system_error&) {
    // No thread to spare: clean up now rather than not at all.
    {
      std::lock_guard lock(cleanupMu_);
      cleanupPending_ = false;
    }
    RunCleanup();
  }
}

void RotatingFileWriter::CleanupLoop() {
  std::unique_lock lock(cleanupMu_);
  for (;;) {
    cleanupWake_.wait(lock, [this] { return cleanupPending_ || cleanupStopping_; });
    if (!cleanupPending_) {
      return;
    }
    cleanupPending_ = false;
    lock.unlock();
    RunCleanup();
    lock.lock();
  }
}

void RotatingFileWriter::StopCleanup() {
  if (!cleanupThread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(cleanupMu_);
    cleanupStopping_ = true;
  }
  cleanupWake_.notify_one();
  // The process is short-lived: pending clean-up finishes before we return.
  cleanupThread_.join();
  std::lock_guard lock(cleanupMu_);
  cleanupStopping_ = false;
}

void RotatingFileWriter::RunCleanup() const {
  std::vector<Backup> backups = ListBackups(options_.fileName);
  std::vector<Backup> doomed;

  if (options_.maxBackups > 0 && static_cast<std::size_t>(options_.maxBackups) < backups.size()) {
    // A backup and its compressed copy (left by an interrupted run) count once.
    std::set<std::string> kept;
    std::vector<Backup> remaining;
    for (auto& backup : backups) {
      std::string_view name = backup.name;
      if (backup.compressed) {
        name.remove_suffix(kCompressSuffix.size());
      }
      kept.emplace(name);
      if (kept.size() > static_cast<std::size_t>(options_.maxBackups)) {
        doomed.push_back(std::move(backup));
      } else {
        remaining.push_back(std::move(backup));
      }
    }
    backups = std::move(remaining);
  }

  if (options_.maxAgeDays > 0) {
    const plugin::Time now = Now();
    const plugin::Time cutoff(now.UnixSeconds() - options_.maxAgeDays * kSecondsPerDay, now.Nanosecond(), 0);
    std::vector<Backup> remaining;
    for (auto& backup : backups) {
      if (Newer(cutoff, backup.time)) {
        doomed.push_back(std::move(backup));
      } else {
        remaining.push_back(std::move(backup));
      }
    }
    backups = std::move(remaining);
  }

  // Errors here have nowhere to go: the log itself is what failed.
  for (const auto& backup : doomed) {
    (void)sys::Unlink(backup.path);
  }
  for (const auto& partial : ListStalePartials(options_.fileName)) {
    (void)sys::Unlink(partial);
  }
  if (!options_.compress) {
    return;
  }
  // A compressed backup is readable by no one the log itself is not.
  auto [log, logErr] = sys::Stat(options_.fileName);
  const mode_t widest = logErr ? kNewFileMode : (log.st_mode & 07777);
  for (const auto& backup : backups) {
    if (!backup.compressed) {
      (void)CompressFile(backup.path, backup.path + std::string(kCompressSuffix), widest);
    }
  }
}

}  // namespace plugin::logger
