/*
 * Defines the fixed log levels and destinations and turns raw JSON text into one of them. Each
 * constant stores its JSON text with the quotes included, so both parsers trim, upper-case and
 * compare whole strings without unquoting. Text that matches nothing falls back to INFO or FILE
 * rather than failing.
 */
#include "common/runtime/logger/LogTypes.h"

#include <array>
#include <string_view>

#include "common/text/Text.h"

namespace plugin::logger {

namespace {

// JSON's white space around a value.
std::string_view TrimJsonSpace(std::string_view text) {
  return text::Trim(text, " \t\r\n");
}

// Works on a copy and changes ASCII letters only, so the result does not depend on the locale and
// other bytes pass through as they are.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace

const LogLevel& Levels::Off() {
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are being destroyed. The other constants do the same.
  static const auto& level = *new LogLevel{0, "OFF   ", "\"OFF\""};
  return level;
}
const LogLevel& Levels::Fatal() {
  static const auto& level = *new LogLevel{10, "FATAL ", "\"FATAL\""};
  return level;
}
const LogLevel& Levels::Error() {
  static const auto& level = *new LogLevel{20, "ERROR ", "\"ERROR\""};
  return level;
}
const LogLevel& Levels::Warn() {
  static const auto& level = *new LogLevel{30, "WARN  ", "\"WARN\""};
  return level;
}
const LogLevel& Levels::Info() {
  static const auto& level = *new LogLevel{40, "INFO  ", "\"INFO\""};
  return level;
}
const LogLevel& Levels::Debug() {
  static const auto& level = *new LogLevel{50, "DEBUG ", "\"DEBUG\""};
  return level;
}
const LogLevel& Levels::Trace() {
  static const auto& level = *new LogLevel{60, "TRACE ", "\"TRACE\""};
  return level;
}

// For example, ` "warn" ` becomes `"WARN"` and matches, while warn without quotes matches nothing
// and gives INFO.
LogLevel LevelFromJson(std::string_view rawJson) {
  const std::string text = UpperAscii(TrimJsonSpace(rawJson));
  const std::array<const LogLevel*, 7> known = {&Levels::Off(),  &Levels::Fatal(), &Levels::Error(), &Levels::Warn(),
                                                &Levels::Info(), &Levels::Debug(), &Levels::Trace()};
  for (const LogLevel* level : known) {
    if (text == level->value) {
      return *level;
    }
  }
  return Levels::Info();
}

const Destination& Destinations::File() {
  static const auto& destination = *new Destination{1, "\"FILE\""};
  return destination;
}
const Destination& Destinations::Stdout() {
  static const auto& destination = *new Destination{2, "\"STDOUT\""};
  return destination;
}
const Destination& Destinations::Stderr() {
  static const auto& destination = *new Destination{3, "\"STDERR\""};
  return destination;
}
const Destination& Destinations::Discard() {
  static const auto& destination = *new Destination{4, "\"DISCARD\""};
  return destination;
}
const Destination& Destinations::Memory() {
  // Order 2 lies inside the range the logger accepts, so this value is not replaced by FILE there;
  // only the value text tells it from STDOUT.
  static const auto& destination = *new Destination{2, "\"MEMORY\""};
  return destination;
}

Destination DestinationFromJson(std::string_view rawJson) {
  const std::string text = UpperAscii(TrimJsonSpace(rawJson));
  // MEMORY is for tests wired in code; configuration files cannot ask for it.
  const std::array<const Destination*, 4> known = {&Destinations::File(), &Destinations::Stdout(),
                                                   &Destinations::Stderr(), &Destinations::Discard()};
  for (const Destination* destination : known) {
    if (text == destination->value) {
      return *destination;
    }
  }
  return Destinations::File();
}

}  // namespace plugin::logger
