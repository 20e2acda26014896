#pragma once

// Every command the program runs and most files it reads go through Env, so
// that collectors never start processes or open files themselves.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"
#include "common/pluginUtils/Stream.h"

namespace plugin::env {

// The most bytes a command may print (both outputs together). Past it the
// command is stopped, its output dropped, and the run fails.
inline constexpr std::size_t kMaxCommandOutput = std::size_t{32} * 1024 * 1024;

// Told of every command that failed (see ExecuteBash): its command line,
// the failure, and whether it was stopped at kMaxCommandOutput.
using CommandFailureNotice = std::function<void(const std::string& command, const Error& failure, bool cut)>;

// Readers returned here own what they read from; destroying one closes it.
class Env {
 public:
  virtual ~Env() = default;

  // Runs `bash -c command`. Returns the trimmed standard output, whatever
  // the exit status; when the command printed only to standard error, that
  // text untrimmed as the error; when it printed nothing, the failure to
  // start it or its exit status ("exit status 3") as the error. A command
  // that prints more than kMaxCommandOutput fails with nothing read.
  [[nodiscard]] virtual Result<std::string> ExecuteBash(const std::string& command) = 0;

  // Runs `program` (found through PATH) with `args`, no shell. The reader
  // over the captured standard output is always there; the error follows
  // the rules of ExecuteBash.
  [[nodiscard]] virtual Result<std::unique_ptr<Reader>> GetCommandReader(const std::string& program,
                                                                         const std::vector<std::string>& args) = 0;

  // ExecuteBash and GetCommandReader for a command that may hang (waiting
  // on a lock, on D-Bus): once `limit` has passed it is ended with its
  // whole process group, whatever it printed is dropped, and the run fails
  // with a timeout error naming the command.
  [[nodiscard]] virtual Result<std::string> ExecuteBashWithin(const std::string& command,
                                                              std::chrono::milliseconds limit) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<Reader>> GetCommandReaderWithin(const std::string& program,
                                                                               const std::vector<std::string>& args,
                                                                               std::chrono::milliseconds limit) = 0;

  // Lines of "<path> <count>\n" with no lists, where `format` is the path;
  // with lists, one line "<path> <lists[0][i]> <lists[1][i]> ... <count>\n"
  // for each element of the first list, the path being `format` filled
  // printf-style (%s) with the i-th element of every list. The count is the
  // number of entries of that directory, 0 when it cannot be read. Never
  // fails.
  [[nodiscard]] virtual Result<std::unique_ptr<Reader>> GetDirectoryFileCount(
      const std::string& format, const std::vector<std::vector<std::string>>& lists) = 0;

  // The directory of the program path the process was started with, made
  // absolute against the working directory.
  [[nodiscard]] virtual Result<std::string> GetExeDir() = 0;

  [[nodiscard]] virtual Result<std::unique_ptr<Reader>> GetFileReader(const std::string& path) = 0;
};

class FactoryEnv {
 public:
  virtual ~FactoryEnv() = default;
  [[nodiscard]] virtual std::unique_ptr<Env> GetEnv() = 0;
};

// Runs real commands; reads files through `fs`.
class envImpl final : public Env {
 public:
  explicit envImpl(std::shared_ptr<const FileSystem> fs, CommandFailureNotice failureNotice = nullptr)
      : fs_(std::move(fs)), failureNotice_(std::move(failureNotice)) {}

  [[nodiscard]] Result<std::string> ExecuteBash(const std::string& command) override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> GetCommandReader(const std::string& program,
                                                                 const std::vector<std::string>& args) override;
  [[nodiscard]] Result<std::string> ExecuteBashWithin(const std::string& command,
                                                      std::chrono::milliseconds limit) override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> GetCommandReaderWithin(const std::string& program,
                                                                       const std::vector<std::string>& args,
                                                                       std::chrono::milliseconds limit) override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> GetDirectoryFileCount(
      const std::string& format, const std::vector<std::vector<std::string>>& lists) override;
  [[nodiscard]] Result<std::string> GetExeDir() override;
  [[nodiscard]] Result<std::unique_ptr<Reader>> GetFileReader(const std::string& path) override;

 private:
  [[nodiscard]] Result<std::string> bash(const std::string& command, std::optional<std::chrono::milliseconds> limit);
  [[nodiscard]] Result<std::unique_ptr<Reader>> commandReader(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              std::optional<std::chrono::milliseconds> limit);

  std::shared_ptr<const FileSystem> fs_;
  CommandFailureNotice failureNotice_;
};

// Hands out envImpl over the machine's file system, or over the one given.
class FactoryEnvImpl final : public FactoryEnv {
 public:
  FactoryEnvImpl() : fs_(GetFileSystem()) {}
  explicit FactoryEnvImpl(std::shared_ptr<const FileSystem> fs, CommandFailureNotice failureNotice = nullptr)
      : fs_(std::move(fs)), failureNotice_(std::move(failureNotice)) {}
  [[nodiscard]] std::unique_ptr<Env> GetEnv() override { return std::make_unique<envImpl>(fs_, failureNotice_); }

 private:
  std::shared_ptr<const FileSystem> fs_;
  CommandFailureNotice failureNotice_;
};

// Kills (SIGKILL) the process group of every command still running and
// refuses to start new ones. The program calls it just before it exits, so
// that no command abandoned by a time-boxed call, nor anything that command
// started, outlives it.
void EndRunningCommands();

}  // namespace plugin::env
