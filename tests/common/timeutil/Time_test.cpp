/*
 * Checks how a Time is printed and read back, and how a duration is written. The parsing tests
 * turn accepted texts into RFC 3339 form again, which shows in one string that the fields, the
 * fraction and the zone survived. Refused texts are listed beside accepted ones, so the tables
 * mark the border of each format. The duration test at the end stands apart from the others.
 */
#include "common/timeutil/Time.h"

#include <optional>
#include <span>
#include <utility>

#include <gtest/gtest.h>

namespace plugin {
namespace {

TEST(Time, FormatsRFC3339WithTrimmedFractionAndZone) {
  struct Case {
    std::string name;
    Time time;
    std::string want;
  };
  const std::int64_t may1 = 1714558830;  // 2024-05-01T10:20:30Z
  // The arguments are Unix seconds, nanoseconds and the offset in seconds. The offset moves the
  // printed clock, not the instant: -(3 * 3600 + 1800) is -12600, which turns 10:20:30 into
  // 06:50:30-03:30. Trailing zeros of the fraction are dropped, and a default Time is year 1
  // rather than 1970.
  const Case cases[] = {
      {"zero time", Time(), "0001-01-01T00:00:00Z"},
      {"whole second", Time(may1, 0, 0), "2024-05-01T10:20:30Z"},
      {"microseconds", Time(may1, 123456000, 0), "2024-05-01T10:20:30.123456Z"},
      {"half second", Time(may1, 500000000, 0), "2024-05-01T10:20:30.5Z"},
      {"east of UTC", Time(may1, 0, 7200), "2024-05-01T12:20:30+02:00"},
      {"west of UTC", Time(may1, 1, -(3 * 3600 + 1800)), "2024-05-01T06:50:30.000000001-03:30"},
      {"before 1970", Time(-1, 0, 0), "1969-12-31T23:59:59Z"},
      {"past 2038", Time(4102444800, 0, 0), "2100-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.time.FormatRFC3339Nano(), c.want) << c.name;
  }
  // The form without Nano leaves the 999 nanoseconds out altogether.
  EXPECT_EQ(Time(may1, 999, 3600).FormatRFC3339(), "2024-05-01T11:20:30+01:00");
}

TEST(Time, ParsesRFC3339AndRFC1123) {
  auto [t, err] = ParseRFC3339("2024-05-01T12:20:30.5+02:00");
  ASSERT_FALSE(err) << err.Text();
  // 12:20:30 at +02:00 is 10:20:30 UTC, so the seconds count the UTC instant while the offset is
  // kept beside them.
  EXPECT_EQ(t.UnixSeconds(), 1714558830);
  EXPECT_EQ(t.Nanosecond(), 500000000);
  EXPECT_EQ(t.OffsetSeconds(), 7200);

  auto [built, builtErr] = ParseRFC1123Z("Wed, 01 May 2024 10:20:30 +0000");
  ASSERT_FALSE(builtErr) << builtErr.Text();
  EXPECT_EQ(built.FormatRFC3339Nano(), "2024-05-01T10:20:30Z");

  // The last three rows cover an impossible hour, text after the zone, and a point with no digits
  // behind it.
  for (const char* bad : {"", "2024-05-01", "2024-02-30T00:00:00Z", "2024-05-01T10:20:30", "2024-05-01T25:00:00Z",
                          "2024-05-01T10:20:30Zjunk", "2024-05-01T10:20:30.Z"}) {
    EXPECT_TRUE(ParseRFC3339(bad).err) << bad;
  }
  // The zone must be numeric, the day needs two digits, and the weekday must be a known name even
  // though it is not compared with the date.
  for (const char* bad :
       {"", "Wed, 01 May 2024 10:20:30 UTC", "Wed, 1 May 2024 10:20:30 +0000", "Xyz, 01 May 2024 10:20:30 +0000"}) {
    EXPECT_TRUE(ParseRFC1123Z(bad).err) << bad;
  }
}

// Each reader's edges: the calendar, the digits of every field, the zone
// kept as written.
TEST(Time, ParsingEdges) {
  struct Case {
    std::string text;
    std::optional<std::string> want;  // the time read, in RFC 3339 form; nothing: refused
  };
  // Lower-case "t" and "z" are accepted, but a blank in place of the "T" is not. A tenth fraction
  // digit is cut off, and "-00:30" keeps its sign although its hour is zero. Field widths are
  // exact: a sign inside the year, a five-digit year and a one-digit month are refused.
  const Case rfc3339[] = {
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"2000-02-29T00:00:00z", "2000-02-29T00:00:00Z"},
      {"2024-05-01t10:20:30-00:30", "2024-05-01T10:20:30-00:30"},
      {"2024-05-01T10:20:30.1234567891+23:59", "2024-05-01T10:20:30.123456789+23:59"},
      {"2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30Z"},
      {"1900-02-29T00:00:00Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-00-10T00:00:00Z", std::nullopt},
      {"2024-05-00T00:00:00Z", std::nullopt},
      {"2024-05-01T10:60:00Z", std::nullopt},
      {"2024-05-01T10:20:60Z", std::nullopt},
      {"2024-05-01T10:20:30+24:00", std::nullopt},
      {"2024-05-01T10:20:30+02:60", std::nullopt},
      {"2024-05-01T10:20:30+0200", std::nullopt},
      {"2024-05-01 10:20:30Z", std::nullopt},
      {"+024-05-01T10:20:30Z", std::nullopt},
      {"02024-05-01T10:20:30Z", std::nullopt},
      {"2024-5-01T10:20:30Z", std::nullopt},
  };
  // Names must match in case, a second blank is refused, and the zone takes exactly four digits.
  const Case rfc1123[] = {
      {"Thu, 29 Feb 2024 23:59:59 -0700", "2024-02-29T23:59:59-07:00"},
      {"Sat, 01 Jan 2000 00:00:00 +0530", "2000-01-01T00:00:00+05:30"},
      // The weekday is not checked against the date, nor the zone's digits
      // against a clock.
      {"Sun, 29 Feb 2024 00:00:00 +0000", "2024-02-29T00:00:00Z"},
      {"Wed, 01 May 2024 10:20:30 +2400", "2024-05-01T10:20:30+24:00"},
      {"Thu, 29 Feb 1900 00:00:00 +0000", std::nullopt},
      {"Wed, 29 Feb 2023 00:00:00 +0000", std::nullopt},
      {"Wed, 31 Apr 2024 00:00:00 +0000", std::nullopt},
      {"Wed, 00 May 2024 10:20:30 +0000", std::nullopt},
      {"Wed, 01 May 2024 24:00:00 +0000", std::nullopt},
      {"Wed, 01 May 2024 1:20:30 +0000", std::nullopt},
      {"wed, 01 May 2024 10:20:30 +0000", std::nullopt},
      {"Wed, 01 MAY 2024 10:20:30 +0000", std::nullopt},
      {"Wed,  01 May 2024 10:20:30 +0000", std::nullopt},
      {"Wed, 01 May 2024 10:20:30 +000", std::nullopt},
      {"Wed, 01 May 2024 10:20:30 +00000", std::nullopt},
      {"Wed, 01 May 24 10:20:30 +0000", std::nullopt},
  };
  // The two tables differ in length and so in array type; as spans they share one type, which lets
  // both parsers go through the same loop.
  for (const auto& [parse, cases] : {std::pair{&ParseRFC3339, std::span<const Case>(rfc3339)},
                                     std::pair{&ParseRFC1123Z, std::span<const Case>(rfc1123)}}) {
    for (const auto& c : cases) {
      auto [got, err] = parse(c.text);
      EXPECT_EQ(err ? std::nullopt : std::optional(got.FormatRFC3339Nano()), c.want) << c.text;
    }
  }
  // These errors quote the whole text and name the format, without the position a DateReader error
  // gives.
  EXPECT_EQ(ParseRFC3339("2024-02-30T00:00:00Z").err.Text(), R"(parsing time "2024-02-30T00:00:00Z" as RFC 3339)");
  EXPECT_EQ(ParseRFC1123Z("Wed, 01 May 2024").err.Text(),
            R"(parsing time "Wed, 01 May 2024" as RFC 1123 with numeric zone)");
}

}  // namespace
}  // namespace plugin

namespace plugin {
namespace {

TEST(FormatDuration, UsesTheCompactUnitNotation) {
  using namespace std::chrono_literals;
  // From a minute up, the smaller units are written even when zero, so 3600s gives "1h0m0s". Below
  // a second the unit shrinks to fit and may carry a fraction: 1500us gives "1.5ms". Zero is "0s".
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {15s, "15s"},     {60s, "1m0s"}, {120s, "2m0s"},    {3600s, "1h0m0s"}, {1500ms, "1.5s"},
      {250ms, "250ms"}, {0s, "0s"},    {1500us, "1.5ms"}, {7ns, "7ns"},      {-15s, "-15s"},
  };
  for (const auto& [duration, want] : cases) {
    EXPECT_EQ(FormatDuration(duration), want);
  }
}

}  // namespace
}  // namespace plugin
