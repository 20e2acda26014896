#pragma once

// The local time zone as the machine defines it: the compiled zone file
// behind /etc/localtime (TZif, with the rule string at its end for the
// years after its last transition). Read through the machine's file
// system, so that a fixture tree can give a machine any zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/env/FileSystem.h"
#include "common/exception/Error.h"

namespace plugin::dal::os {

// The zone in effect at one instant: its abbreviation and its offset east
// of UTC.
struct ZoneState {
  std::string Abbreviation;
  std::int32_t OffsetSeconds = 0;

  bool operator==(const ZoneState&) const = default;
};

// One change date of a rule string: Jn (day of year 1..365, 29 February
// never counted), n (day of year 0..365) or Mm.w.d (day d of week w of
// month m, week 5 meaning the last), at `Time` seconds of local time.
struct RuleDate {
  enum class Kind { JulianNoLeap, JulianZero, MonthWeekDay };
  Kind DateKind = Kind::MonthWeekDay;
  int Day = 0;  // n, or d of Mm.w.d (0 = Sunday)
  int Week = 0;
  int Month = 0;
  std::int32_t Time = 7200;

  bool operator==(const RuleDate&) const = default;
};

// A rule string such as CET-1CEST,M3.5.0,M10.5.0/3: standard time, and
// daylight time between two dates of every year.
struct ZoneRule {
  ZoneState Standard;
  std::optional<ZoneState> Daylight;
  RuleDate Start;  // in standard time
  RuleDate End;    // in daylight time

  [[nodiscard]] ZoneState At(std::int64_t unixSeconds) const;
  bool operator==(const ZoneRule&) const = default;
};

[[nodiscard]] Result<ZoneRule> ParseZoneRule(std::string_view rule);

class ZoneInfo {
 public:
  // UTC, the zone of a machine that defines none.
  ZoneInfo() = default;

  // A zone file of version 1 to 4; the 64-bit data of version 2 and later
  // is used when present.
  [[nodiscard]] static Result<ZoneInfo> Parse(std::string_view bytes);

  [[nodiscard]] ZoneState At(std::int64_t unixSeconds) const;

 private:
  std::vector<std::int64_t> transitions_;  // ascending
  std::vector<std::uint8_t> typeOfTransition_;
  std::vector<ZoneState> types_;
  std::optional<ZoneRule> rule_;  // after the last transition
};

// The zone of /etc/localtime, following its links inside `fs` (so that an
// absolute link of a fixture tree stays in the tree). UTC when the machine
// has none or it cannot be read.
[[nodiscard]] ZoneInfo LocalZone(const env::FileSystem& fs);

}  // namespace plugin::dal::os
