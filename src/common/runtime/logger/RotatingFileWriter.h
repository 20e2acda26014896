#pragma once

// A log file that rotates itself by size: a write that would push the file
// past its maximum size first renames it to a time-stamped backup and starts
// a new one. Backups are gzip-compressed and pruned by count and age on a
// background thread. Processes sharing the file coordinate through an
// advisory lock on it, so records are neither lost nor rotated twice.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "common/pluginUtils/Stream.h"
#include "common/sys/FileDescriptor.h"
#include "common/timeutil/Time.h"

namespace plugin::logger {

inline constexpr std::int64_t kMegabyte = std::int64_t{1024} * 1024;

struct RotationOptions {
  std::string fileName;
  std::int64_t maxSizeBytes = 20 * kMegabyte;
  // Backups kept (newest first) and their age limit in days; below 1 keeps all.
  int maxBackups = 0;
  int maxAgeDays = 0;
  bool compress = true;
  // Files the log must never be: a log path that is one of them (the same
  // path, or the same file through another name) is refused.
  std::vector<std::string> protectedFiles;
  // The time backups are named after and aged against; the current UTC time
  // when empty. Called from the clean-up thread too.
  std::function<plugin::Time()> clock;
};

class RotatingFileWriter final : public Writer {
 public:
  explicit RotatingFileWriter(RotationOptions options);
  ~RotatingFileWriter() override;
  RotatingFileWriter(const RotatingFileWriter&) = delete;
  RotatingFileWriter& operator=(const RotatingFileWriter&) = delete;

  // Opens the file on first use (appending to an existing one).
  [[nodiscard]] Error Write(std::string_view data) override;
  // Closes the file and waits for the clean-up to finish; a later Write
  // opens the file again.
  [[nodiscard]] Error Close() override;

  // The backup name for the log file at time `at`:
  // dir/collector.log -> dir/collector-2024-05-01T10-20-30.123.log.
  [[nodiscard]] static std::string BackupName(std::string_view fileName, const plugin::Time& at);

 private:
  // Leaves fd_ open on the file now at the path, holding its lock.
  [[nodiscard]] Error LockCurrentFile();
  [[nodiscard]] Error OpenCurrent();
  // Sets fd_ to a new file, or leaves it closed when another process made
  // the file first.
  [[nodiscard]] Error CreateFile(const std::string& path, mode_t mode);
  [[nodiscard]] Error Rotate(mode_t mode);
  [[nodiscard]] Error Refused(const Error& why);
  // Refuses a log that is one of the protected files: by name before the
  // file is opened or made (fd < 0), by device and inode once it is open.
  [[nodiscard]] Error CheckNotProtected(const std::string& path, int fd) const;
  [[nodiscard]] std::string FreeBackupName() const;
  void UnlockFile();
  void CloseFile();
  [[nodiscard]] plugin::Time Now() const;

  void RequestCleanup();
  void CleanupLoop();
  void StopCleanup();
  void RunCleanup() const;

  const RotationOptions options_;

  std::mutex mu_;  // serialises writes, rotation and closing
  sys::FileDescriptor fd_;
  bool refusalReported_ = false;

  std::mutex cleanupMu_;
  std::condition_variable cleanupWake_;
  bool cleanupPending_ = false;
  bool cleanupStopping_ = false;
  std::thread cleanupThread_;
};

}  // namespace plugin::logger
