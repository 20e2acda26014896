#pragma once

// The logger interface every component writes through. Formats are the
// printf-style texts of the common formatter; the caller's source position
// travels with the format (taken where the format argument is built).

#include <initializer_list>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/exception/Error.h"
#include "common/format/Formatter.h"
#include "common/runtime/logger/LogTypes.h"

namespace plugin {
class Writer;
}

namespace plugin::logger {

// A format text together with the position of the statement that wrote it.
struct LogFormat {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> LogFormat(
      const S& text,  // NOLINT(google-explicit-constructor): built from the format argument in place.
      std::source_location where = std::source_location::current())
      : text(text), location(where) {}
  std::string_view text;
  std::source_location location;  // NOLINT(cppcoreguidelines-pro-type-member-init): set by the constructor
};

// Everything a leveled record needs; built by the typed front methods.
struct LogRecord {
  const LogLevel* level = nullptr;
  std::string_view transactionId;
  // Error and Fatal carry a code that becomes the first word of the message.
  const std::string_view* errorCode = nullptr;
  // The context shapes (InfoC ...) pass their context here and show no
  // transaction identifier in text records.
  bool contextShape = false;
  const Correlation* context = nullptr;
  std::string_view format;
  std::span<const FormatArg> args;
  std::source_location location;
  int extraDepth = 0;
};

class Log {
 public:
  virtual ~Log() = default;

  template <class... A>
  void Trace(std::string_view txn, LogFormat fmt, const A&... args) {
    Leveled(Levels::Trace(), txn, nullptr, 0, fmt, args...);
  }
  template <class... A>
  void Debug(std::string_view txn, LogFormat fmt, const A&... args) {
    Leveled(Levels::Debug(), txn, nullptr, 0, fmt, args...);
  }
  template <class... A>
  void Info(std::string_view txn, LogFormat fmt, const A&... args) {
    Leveled(Levels::Info(), txn, nullptr, 0, fmt, args...);
  }
  template <class... A>
  void Warn(std::string_view txn, LogFormat fmt, const A&... args) {
    Leveled(Levels::Warn(), txn, nullptr, 0, fmt, args...);
  }
  template <class... A>
  void Error(std::string_view txn, std::string_view code, LogFormat fmt, const A&... args) {
    Leveled(Levels::Error(), txn, &code, 0, fmt, args...);
  }
  // Fatal only writes a record; ending the process is the caller's business.
  template <class... A>
  void Fatal(std::string_view txn, std::string_view code, LogFormat fmt, const A&... args) {
    Leveled(Levels::Fatal(), txn, &code, 0, fmt, args...);
  }

  // Context shapes: the request context replaces the transaction identifier.
  template <class... A>
  void InfoC(const Correlation* ctx, LogFormat fmt, const A&... args) {
    Contextual(Levels::Info(), ctx, nullptr, fmt, args...);
  }
  template <class... A>
  void DebugC(const Correlation* ctx, LogFormat fmt, const A&... args) {
    Contextual(Levels::Debug(), ctx, nullptr, fmt, args...);
  }
  template <class... A>
  void TraceC(const Correlation* ctx, LogFormat fmt, const A&... args) {
    Contextual(Levels::Trace(), ctx, nullptr, fmt, args...);
  }
  template <class... A>
  void WarnC(const Correlation* ctx, LogFormat fmt, const A&... args) {
    Contextual(Levels::Warn(), ctx, nullptr, fmt, args...);
  }
  template <class... A>
  void ErrorC(const Correlation* ctx, std::string_view code, LogFormat fmt, const A&... args) {
    Contextual(Levels::Error(), ctx, &code, fmt, args...);
  }
  template <class... A>
  void FatalC(const Correlation* ctx, std::string_view code, LogFormat fmt, const A&... args) {
    Contextual(Levels::Fatal(), ctx, &code, fmt, args...);
  }

  // Depth shapes. The depth once told a stack walk how many frames to skip
  // to find the caller; the position now comes from the format argument's
  // std::source_location, so the depth (like Config::RelativeCallDepth)
  // changes nothing. A wrapper that logs for its caller builds the LogFormat
  // with the caller's std::source_location.
  template <class... A>
  void TraceWithLevel(std::string_view txn, int depth, LogFormat fmt, const A&... args) {
    Leveled(Levels::Trace(), txn, nullptr, depth, fmt, args...);
  }
  template <class... A>
  void DebugWithLevel(std::string_view txn, int depth, LogFormat fmt, const A&... args) {
    Leveled(Levels::Debug(), txn, nullptr, depth, fmt, args...);
  }
  template <class... A>
  void InfoWithLevel(std::string_view txn, int depth, LogFormat fmt, const A&... args) {
    Leveled(Levels::Info(), txn, nullptr, depth, fmt, args...);
  }
  template <class... A>
  void WarnWithLevel(std::string_view txn, int depth, LogFormat fmt, const A&... args) {
    Leveled(Levels::Warn(), txn, nullptr, depth, fmt, args...);
  }
  template <class... A>
  void ErrorWithLevel(std::string_view txn, int depth, std::string_view code, LogFormat fmt, const A&... args) {
    Leveled(Levels::Error(), txn, &code, depth, fmt, args...);
  }
  template <class... A>
  void FatalWithLevel(std::string_view txn, int depth, std::string_view code, LogFormat fmt, const A&... args) {
    Leveled(Levels::Fatal(), txn, &code, depth, fmt, args...);
  }

  // The effective level: the configured one, or INFO when never set.
  [[nodiscard]] virtual LogLevel Level() const = 0;
  [[nodiscard]] virtual std::shared_ptr<Writer> GetWriter() const = 0;
  virtual void SetWriter(std::shared_ptr<Writer> writer) = 0;
  [[nodiscard]] virtual plugin::Error Sync() = 0;
  // Writes a caller-built event, whatever the level.
  virtual void LogEvent(const Correlation* ctx, const Event& event,
                        std::source_location where = std::source_location::current()) = 0;
  // A copy of this logger with the options applied; the copy is not registered.
  [[nodiscard]] virtual std::shared_ptr<Log> With(std::initializer_list<Option> options) const = 0;

  // Writes one leveled record (after the level test).
  virtual void Write(const LogRecord& record) = 0;

 private:
  template <class... A>
  void Leveled(const LogLevel& level, std::string_view txn, const std::string_view* code, int depth,
               const LogFormat& fmt, const A&... args) {
    if (!Enabled(level)) {
      return;
    }
    LogRecord record;
    record.level = &level;
    record.transactionId = txn;
    record.errorCode = code;
    record.format = fmt.text;
    record.location = fmt.location;
    record.extraDepth = depth;
    if constexpr (sizeof...(A) > 0) {
      const FormatArg list[] = {FormatArg(args)...};
      record.args = list;
      Write(record);
    } else {
      Write(record);
    }
  }
  template <class... A>
  void Contextual(const LogLevel& level, const Correlation* ctx, const std::string_view* code, const LogFormat& fmt,
                  const A&... args) {
    if (!Enabled(level)) {
      return;
    }
    LogRecord record;
    record.level = &level;
    record.errorCode = code;
    record.contextShape = true;
    record.context = ctx;
    record.format = fmt.text;
    record.location = fmt.location;
    if constexpr (sizeof...(A) > 0) {
      const FormatArg list[] = {FormatArg(args)...};
      record.args = list;
      Write(record);
    } else {
      Write(record);
    }
  }
  [[nodiscard]] bool Enabled(const LogLevel& level) const { return Level().order >= level.order; }
};

}  // namespace plugin::logger
