#pragma once

// The process's loggers: one registry of named loggers, each writing text
// or JSON records to a rotating file, a standard stream or nowhere.

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "common/exception/Error.h"
#include "common/runtime/logger/Log.h"
#include "common/runtime/logger/LogTypes.h"

namespace plugin::logger {

struct Host {
  std::string Name;
};

struct Service {
  std::string Name;
  std::string Version;
  std::string Owner;
  std::string BuildNumber;
  std::string CommitSHA;
  std::string BuildVersion;
  std::string Environment;
};

class StructuredOutput;
class Registry;

class LoggerImpl final : public Log {
 public:
  ~LoggerImpl() override;
  LoggerImpl(const LoggerImpl&) = delete;
  LoggerImpl& operator=(const LoggerImpl&) = delete;

  [[nodiscard]] LogLevel Level() const override;
  [[nodiscard]] std::shared_ptr<Writer> GetWriter() const override;
  void SetWriter(std::shared_ptr<Writer> writer) override;
  [[nodiscard]] plugin::Error Sync() override;
  void LogEvent(const Correlation* ctx, const Event& event, std::source_location where) override;
  [[nodiscard]] std::shared_ptr<Log> With(std::initializer_list<Option> options) const override;
  void Write(const LogRecord& record) override;

  // A copy of the configuration as the logger holds it (defaults applied).
  [[nodiscard]] Config Configuration() const;
  [[nodiscard]] std::string HostName() const;

  // Used by the options of With.
  void SetData(std::string key, const std::string& value);
  void SetContext(Correlation ctx);

 private:
  friend class Registry;
  explicit LoggerImpl(Config config);
  struct CopyTag {};
  LoggerImpl(const LoggerImpl& other, CopyTag);

  [[nodiscard]] bool JsonFormat() const { return config_.LogFormat == "JSON"; }
  void ValidateDestinationLocked();
  void SetOutputLocked();
  void BuildServiceLocked();
  void BuildStructuredOutputLocked();
  void WriteTextLocked(std::string_view txn, const std::source_location& where, std::string_view levelText,
                       std::string_view message);

  mutable std::mutex mu_;
  Config config_;
  std::string hostName_;
  Host host_;
  Service service_;
  std::shared_ptr<Writer> writer_;
  std::shared_ptr<StructuredOutput> structured_;
  // The data entry's value is kept as JSON text.
  std::optional<std::pair<std::string, std::string>> data_;
  std::optional<Correlation> ctx_;
};

// Options for Log::With: every record of the copy carries `key` with the
// text `value`, or the request context `ctx`.
[[nodiscard]] Option WithData(std::string key, std::string value);
[[nodiscard]] Option WithContext(Correlation ctx);

// Makes and registers a logger. When the name is taken, the registered
// logger comes back together with a LoggerAlreadyInitialized error.
[[nodiscard]] Result<std::shared_ptr<Log>> Create(const Config& config);
// Reconfigures the registered logger of that name in place (every holder
// sees the change), or creates it.
[[nodiscard]] Result<std::shared_ptr<Log>> Update(const Config& config);
// The registered logger; the program's own logger is made on first use. An
// unknown name is reported on stderr and gets the discarding logger.
[[nodiscard]] std::shared_ptr<Log> GetViaName(std::string_view name);
[[nodiscard]] std::shared_ptr<Log> Get();

// The log file a logger named `name` uses when its configuration names none:
// <programDir>/<programName>[-<name without blanks>].log.
[[nodiscard]] std::string DefaultFileName(std::string_view name, std::string_view programName,
                                          std::string_view programDir);

}  // namespace plugin::logger
