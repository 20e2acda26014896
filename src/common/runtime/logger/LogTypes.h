#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/timeutil/Time.h"

namespace plugin::logger {

// A log level: its rank, its six-character text-record name and its JSON
// text (quotes included). Two levels are equal when all three are.
struct LogLevel {
  int order = 0;
  std::string name;
  std::string value;
  friend bool operator==(const LogLevel&, const LogLevel&) = default;
};

// The seven levels.
struct Levels {
  static const LogLevel& Off();
  static const LogLevel& Fatal();
  static const LogLevel& Error();
  static const LogLevel& Warn();
  static const LogLevel& Info();
  static const LogLevel& Debug();
  static const LogLevel& Trace();
};

// Reads a level from the raw JSON text of a value; never fails (INFO for
// anything unknown).
[[nodiscard]] LogLevel LevelFromJson(std::string_view rawJson);

// Where text records go; MEMORY shares STDOUT's order and differs by value.
struct Destination {
  int order = 0;
  std::string value;
  friend bool operator==(const Destination&, const Destination&) = default;
};

struct Destinations {
  static const Destination& File();
  static const Destination& Stdout();
  static const Destination& Stderr();
  static const Destination& Discard();
  static const Destination& Memory();
};

// Reads a destination from the raw JSON text of a value; never fails (FILE
// for anything unknown, MEMORY included).
[[nodiscard]] Destination DestinationFromJson(std::string_view rawJson);

// The logger configuration.
struct Config {
  std::string Name;
  std::string FileName;
  std::int64_t MaxSize = 0;     // megabytes
  std::int64_t MaxAge = 0;      // days
  std::int64_t MaxBackups = 0;  // rotated files kept
  std::string ServiceName;
  std::string ServiceVersion;
  std::string ServiceOwner;
  std::string CommitSHA;
  std::string BuildNumber;
  std::string BuildVersion;
  std::string CurrentEnvironment;
  std::string Filler;
  LogLevel logLevel;
  Destination destination;
  std::string LogFormat;
  // Kept for configurations that set it; positions come from
  // std::source_location, so it has no effect.
  int RelativeCallDepth = 0;
  // Files the log file must never be (the program's own data files): a
  // log path naming one of them is refused rather than appended to.
  std::vector<std::string> ProtectedFiles;

  [[nodiscard]] Config Clone() const { return *this; }
};

// The request context record carried by a context value.
struct Correlation {
  std::string PartnerID;
  std::string UserID;
  std::string CompanyID;
  std::string SiteID;
  std::string EndpointID;
  std::string AgentID;
  std::string ClientID;
  std::string TransactionID;
  std::string RequestID;
};

struct EventError {
  std::string ID;
  std::string Message;
  std::string Type;
  std::string StackTrace;
};

// A caller-built event for LogEvent.
struct Event {
  plugin::Time Date;
  std::string Source;
  std::string LogLevel;
  std::string Message;
  std::string ID;
  std::string Description;
  std::int64_t Duration = 0;
  std::optional<EventError> Error;
  // Data values are written in their JSON form (text).
  std::map<std::string, std::string> Data;
};

class LoggerImpl;
// An option adjusts a logger copy made by With (its data or context).
using Option = std::function<void(LoggerImpl&)>;

}  // namespace plugin::logger
