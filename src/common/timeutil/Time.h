#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/exception/Error.h"

namespace plugin {

// Calendar fields of a time in its own zone.
struct CivilTime {
  std::int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int weekday = 1;  // 0 = Sunday
};

// A point in time with the zone offset it is shown in. The default value is
// the zero time, the first instant of year 1 in UTC.
class Time {
 public:
  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;

  Time() = default;
  Time(std::int64_t unixSeconds, std::int32_t nanosecond, std::int32_t offsetSeconds)
      : unixSeconds_(unixSeconds), nanosecond_(nanosecond), offsetSeconds_(offsetSeconds) {}

  // The current time in the local zone, and in UTC.
  [[nodiscard]] static Time Now();
  [[nodiscard]] static Time NowUTC();
  // Builds a time from calendar fields given in the zone `offsetSeconds`.
  [[nodiscard]] static Time FromCivil(const CivilTime& civil, std::int32_t offsetSeconds);

  [[nodiscard]] std::int64_t UnixSeconds() const { return unixSeconds_; }
  [[nodiscard]] std::int32_t Nanosecond() const { return nanosecond_; }
  [[nodiscard]] std::int32_t OffsetSeconds() const { return offsetSeconds_; }
  [[nodiscard]] bool IsZero() const { return unixSeconds_ == kZeroUnixSeconds && nanosecond_ == 0; }
  [[nodiscard]] Time UTC() const { return {unixSeconds_, nanosecond_, 0}; }
  [[nodiscard]] Time In(std::int32_t offsetSeconds) const { return {unixSeconds_, nanosecond_, offsetSeconds}; }
  [[nodiscard]] CivilTime Civil() const;

  // Nanoseconds from this time to `later` (saturating is not needed for the
  // spans the program measures).
  [[nodiscard]] std::int64_t NanosecondsUntil(const Time& later) const;

  // RFC 3339 with the fraction of the second, trailing zeros removed
  // (2024-05-01T10:20:30.5+02:00, 2024-05-01T10:20:30Z).
  [[nodiscard]] std::string FormatRFC3339Nano() const;
  // RFC 3339 to the second.
  [[nodiscard]] std::string FormatRFC3339() const;
  void AppendRFC3339Nano(std::string& out) const;

  friend bool operator==(const Time& a, const Time& b) {
    return a.unixSeconds_ == b.unixSeconds_ && a.nanosecond_ == b.nanosecond_;
  }

 private:
  std::int64_t unixSeconds_ = kZeroUnixSeconds;
  std::int32_t nanosecond_ = 0;
  std::int32_t offsetSeconds_ = 0;
};

// "Mon, 02 Jan 2006 15:04:05 -0700".
[[nodiscard]] Result<Time> ParseRFC1123Z(std::string_view text);
// "2006-01-02T15:04:05Z07:00" with an optional fraction.
[[nodiscard]] Result<Time> ParseRFC3339(std::string_view text);

// Appends a decimal number padded with zeros to at least `width` digits.
void AppendDigits(std::string& out, std::int64_t value, int width);

// A duration in the compact unit notation of log texts: 15s, 1m0s, 2m0s,
// 1h0m0s, 1.5s, 250ms, 0s.
[[nodiscard]] std::string FormatDuration(std::chrono::nanoseconds duration);

// The local zone's offset from UTC at the given instant.
[[nodiscard]] std::int32_t LocalOffsetSeconds(std::int64_t unixSeconds);

}  // namespace plugin
