/*
 * Exercises DateReader as a chain of calls, in which each piece consumes the front of the text and
 * Instant ends the chain with a Time or an error. Small lambdas build one chain per format, and
 * tables of texts run through them. Outcome flattens a result to one string, so accepted times and
 * exact error texts fit in the same column. Between them the tests cover ranges, field widths,
 * options, fractions, zones, the twelve-hour clock and optional pieces.
 */
#include "common/timeutil/DateReader.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace plugin {
namespace {

// The time read in RFC 3339 form, or the error's text.
std::string Outcome(const Result<Time>& read) {
  // The error is looked at first; the value is formatted only when there is none.
  return read.err ? read.err.Text() : read.value.FormatRFC3339Nano();
}

// yyyy-mm-dd hh:mm:ss, every field of fixed width.
Result<Time> Plain(std::string_view text) {
  // Clock(2) reads the whole hh:mm:ss with a two-digit hour. Instant also demands that nothing is
  // left over, which is why a trailing " UTC" is refused.
  return DateReader(text).Year().Literal("-").MonthNumber().Literal("-").Day(2).Literal(" ").Clock(2).Instant();
}

TEST(DateReader, ChecksTheCalendarAndTheClock) {
  // These texts have the right shape, so a bad value is reported against the whole text with no
  // position. The day is checked against its month and year: 29 February passes in 2000 and fails
  // in 1900.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-02-29 23:59:59", "2024-02-29T23:59:59Z"},
      {"2000-02-29 00:00:00", "2000-02-29T00:00:00Z"},
      {"1900-02-29 00:00:00", R"(parsing time "1900-02-29 00:00:00": a value is out of range)"},
      {"2023-02-29 00:00:00", R"(parsing time "2023-02-29 00:00:00": a value is out of range)"},
      {"2024-04-31 00:00:00", R"(parsing time "2024-04-31 00:00:00": a value is out of range)"},
      {"2024-01-00 00:00:00", R"(parsing time "2024-01-00 00:00:00": a value is out of range)"},
      {"2024-13-01 00:00:00", R"(parsing time "2024-13-01 00:00:00": a value is out of range)"},
      {"2024-01-01 24:00:00", R"(parsing time "2024-01-01 24:00:00": a value is out of range)"},
      {"2024-01-01 00:60:00", R"(parsing time "2024-01-01 00:60:00": a value is out of range)"},
      {"2024-01-01 00:00:60", R"(parsing time "2024-01-01 00:00:60": a value is out of range)"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(Outcome(Plain(text)), want);
  }
}

TEST(DateReader, NamesTheFirstPieceThatDoesNotFit) {
  // The text after "at" is what was still unread when the piece failed. For "2024-05-011", Day(2)
  // takes "01", so the blank is looked for at "1 10:00:00". The later calls of the chain still run
  // after a failure but must leave the first error in place.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-xx 10:00:00", R"(parsing time "2024-05-xx 10:00:00": expected day at "xx 10:00:00")"},
      {"2024-05-1 10:00:00", R"(parsing time "2024-05-1 10:00:00": expected day at "1 10:00:00")"},
      {"2024-05-011 10:00:00", R"(parsing time "2024-05-011 10:00:00": expected " " at "1 10:00:00")"},
      {"+024-05-01 10:00:00", R"(parsing time "+024-05-01 10:00:00": expected year at "+024-05-01 10:00:00")"},
      {"2024-05-01", R"(parsing time "2024-05-01": expected " " at "")"},
      {"2024-05-01 10:00:00 UTC", R"(parsing time "2024-05-01 10:00:00 UTC": expected end of the text at " UTC")"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(Outcome(Plain(text)), want);
  }
}

TEST(DateReader, FixedWidthFieldsNeedNoSeparator) {
  auto compact = [](std::string_view text) {
    return DateReader(text).Year().MonthNumber().Day(2).Literal("T").Hour(2).Minute().Second().Instant();
  };
  EXPECT_EQ(Outcome(compact("20240501T102030")), "2024-05-01T10:20:30Z");
  // One digit short: after 2024 and 05, Day(2) meets "1T" and fails.
  EXPECT_TRUE(compact("2024051T102030").err);
  // One digit too many: the seconds take "30" and the last "1" is left over, which Instant
  // refuses.
  EXPECT_TRUE(compact("20240501T1020301").err);
}

TEST(DateReader, BlankRunsAndNamesInAnyCaseOnlyWhenAsked) {
  auto read = [](std::string_view text, DateReader::Options options) {
    // Day(1) sets the least number of digits, so both "2" and "29" are read.
    return DateReader(text, options).Weekday().Literal(" ").Month().Literal(" ").Day(1).Literal(" ").Year().Instant();
  };
  const DateReader::Options exact;
  const DateReader::Options blankRuns{.blankRuns = true};
  const DateReader::Options anyCase{.namesInAnyCase = true};
  struct Case {
    std::string text;
    DateReader::Options options;
    bool fits;
  };
  // With blankRuns a single blank in the chain matches several in the text, but at least one must
  // be there: "MonOct" still fails. The option namesInAnyCase relaxes case and nothing else, so
  // "Okt" stays unknown.
  const Case cases[] = {
      {"Thu Feb 29 2024", exact, true},     {"Mon Oct  2 2023", exact, false},   {"Mon Oct  2 2023", blankRuns, true},
      {"Mon Oct 2  2023", blankRuns, true}, {"MonOct 2 2023", blankRuns, false}, {"mon OCT 2 2023", exact, false},
      {"mon OCT 2 2023", anyCase, true},    {"Mon Okt 2 2023", anyCase, false},
  };
  for (const auto& c : cases) {
    const Result<Time> got = read(c.text, c.options);
    EXPECT_EQ(!got.err, c.fits) << c.text << ": " << Outcome(got);
  }
  EXPECT_EQ(Outcome(read("Mon Oct  2 2023", blankRuns)), "2023-10-02T00:00:00Z");
}

TEST(DateReader, FractionsOfTheSecond) {
  // The fraction method comes in as a member pointer, so one chain serves the three ways of
  // reading the digits after the point.
  auto withFraction = [](std::string_view text, DateReader& (DateReader::*fraction)()) {
    DateReader reader(text);
    reader.Hour(2).Literal(":").Minute().Literal(":").Second().Literal(".");
    return (reader.*fraction)().Instant();
  };
  struct Case {
    std::string text;
    DateReader& (DateReader::*fraction)();
    std::optional<int> nanosecond;
  };
  // Nanoseconds wants exactly nine digits and Milliseconds exactly three. Fraction takes one or
  // more and scales them, so ".5" gives 500000000; digits past the ninth are cut off, not rounded,
  // so ".1234567899999" gives 123456789. A point with no digit after it is refused.
  const Case cases[] = {
      {"00:00:00.123456789", &DateReader::Nanoseconds, 123456789},
      {"00:00:00.000000001", &DateReader::Nanoseconds, 1},
      {"00:00:00.12345678", &DateReader::Nanoseconds, std::nullopt},
      {"00:00:00.1234567890", &DateReader::Nanoseconds, std::nullopt},
      {"00:00:00.123", &DateReader::Milliseconds, 123000000},
      {"00:00:00.007", &DateReader::Milliseconds, 7000000},
      {"00:00:00.12", &DateReader::Milliseconds, std::nullopt},
      {"00:00:00.1234", &DateReader::Milliseconds, std::nullopt},
      {"00:00:00.5", &DateReader::Fraction, 500000000},
      {"00:00:00.000000001", &DateReader::Fraction, 1},
      {"00:00:00.1234567899999", &DateReader::Fraction, 123456789},
      {"00:00:00.", &DateReader::Fraction, std::nullopt},
  };
  for (const auto& c : cases) {
    auto [got, err] = withFraction(c.text, c.fraction);
    // A refused text becomes nullopt, so refusals and values are compared in one expectation.
    EXPECT_EQ(err ? std::nullopt : std::optional(got.Nanosecond()), c.nanosecond) << c.text;
  }
}

TEST(DateReader, ZonesAndTheTwelveHourClock) {
  auto zoned = [](std::string_view text, DateReader::ZoneForm form) {
    return DateReader(text).Clock(2).Literal(" ").NumericZone(form).Instant();
  };
  using Form = DateReader::ZoneForm;
  // No date is read here, so the result keeps 1 January of year 1. The compact form does not hold
  // its digits to a clock and accepts +2400, whereas the colon form stops at 23:59.
  const std::tuple<std::string, Form, std::string> zones[] = {
      {"10:20:30 +0530", Form::Compact, "0001-01-01T10:20:30+05:30"},
      {"10:20:30 -0700", Form::Compact, "0001-01-01T10:20:30-07:00"},
      {"10:20:30 +2400", Form::Compact, "0001-01-01T10:20:30+24:00"},
      {"10:20:30 +05:30", Form::Colon, "0001-01-01T10:20:30+05:30"},
      {"10:20:30 -23:59", Form::Colon, "0001-01-01T10:20:30-23:59"},
  };
  for (const auto& [text, form, want] : zones) {
    EXPECT_EQ(Outcome(zoned(text, form)), want) << text;
  }
  // Only the first element spells out std::pair; it fixes the type to which the other braces
  // convert.
  for (const auto& [text, form] : {std::pair{"10:20:30 0530", Form::Compact},
                                   {"10:20:30 +05:30", Form::Compact},
                                   {"10:20:30 +053", Form::Compact},
                                   {"10:20:30 +0530", Form::Colon},
                                   {"10:20:30 +24:00", Form::Colon},
                                   {"10:20:30 +05:60", Form::Colon}}) {
    EXPECT_TRUE(zoned(text, form).err) << text;
  }

  // Meridiem adjusts the hour already read, so it must follow Clock: 12 AM becomes 0, 12 PM stays
  // 12 and 1 PM becomes 13. An hour of 13 is therefore refused only on reaching "PM", which is the
  // position the error shows.
  auto twelveHours = [](std::string_view text) { return DateReader(text).Clock(1).Literal(" ").Meridiem().Instant(); };
  const std::pair<std::string, std::string> clocks[] = {
      {"12:05:00 AM", "0001-01-01T00:05:00Z"},
      {"12:05:00 PM", "0001-01-01T12:05:00Z"},
      {"1:05:00 PM", "0001-01-01T13:05:00Z"},
      {"11:05:00 AM", "0001-01-01T11:05:00Z"},
      {"13:05:00 PM", R"(parsing time "13:05:00 PM": expected hour of 12 at "PM")"},
      {"1:05:00 XM", R"(parsing time "1:05:00 XM": expected AM or PM at "XM")"},
  };
  for (const auto& [text, want] : clocks) {
    EXPECT_EQ(Outcome(twelveHours(text)), want);
  }
}

TEST(DateReader, OptionalPieces) {
  auto read = [](std::string_view text) {
    DateReader reader(text);
    reader.Hour(2).OneOf("hH").Minute();
    // Skip tells whether the piece was there and records no error when it is missing, so "10h20"
    // is complete. Once the plus is consumed the seconds are required, and "10h20+" fails.
    if (reader.Skip("+")) {
      reader.Second();
    }
    return reader.Instant();
  };
  EXPECT_EQ(Outcome(read("10h20")), "0001-01-01T10:20:00Z");
  EXPECT_EQ(Outcome(read("10H20+30")), "0001-01-01T10:20:30Z");
  EXPECT_EQ(Outcome(read("10:20")), R"(parsing time "10:20": expected one of "hH" at ":20")");
  EXPECT_TRUE(read("10h20+").err);
}

}  // namespace
}  // namespace plugin
