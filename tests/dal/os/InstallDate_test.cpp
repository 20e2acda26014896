/*
 * Runs tables of date texts through the three install date parsers and compares each outcome with
 * an expected instant or an expected refusal. A shared loop drives the tables, so the parsers have
 * to fit one signature: the text and a local offset in seconds. Expected instants are built from
 * civil fields in UTC, independently of the parsers under test. A last table pins the error texts,
 * which say what was expected and quote the rest of the input from that point.
 */
#include "dal/os/InstallDate.h"

#include <gtest/gtest.h>

#include "dal/os/CivilTime.h"

namespace plugin::dal::os {
namespace {

using testing::Utc;

// Seconds east of UTC: 5 * 3600 + 30 * 60 = 19800. The half hour exposes a parser that shifts by
// whole hours only.
constexpr std::int32_t kIndia = 19800;

struct Case {
  std::string text;
  // Seconds east of UTC at which the text's clock is read. It is subtracted to reach UTC, so
  // 03:05:09 at -3600 becomes 04:05:09.
  std::int32_t localOffset;
  std::optional<Time> want;  // nothing: the text does not parse
};

// Runs each case through one parser, passed as a plain function pointer. The EXPECT macros do not
// stop the loop, so one bad case hides none of the later ones, and each message carries the text
// to tell them apart.
void Check(const std::vector<Case>& cases, Result<Time> (*parse)(std::string_view, std::int32_t)) {
  for (const auto& c : cases) {
    auto [got, err] = parse(c.text, c.localOffset);
    // A case that must be refused ends here, since reading *c.want below would be undefined for an
    // empty optional.
    if (!c.want) {
      EXPECT_TRUE(err) << "parsed " << c.text << " as " << got.FormatRFC3339Nano();
      continue;
    }
    EXPECT_FALSE(err) << c.text << ": " << err.Text();
    EXPECT_EQ(got, *c.want) << c.text << " gave " << got.FormatRFC3339Nano();
    // The result has to carry offset 0 even if the text was read at a local offset: that offset
    // moves the instant and is not kept in the result.
    EXPECT_EQ(got.OffsetSeconds(), 0) << c.text;
  }
}

// The text after "created:" has to fit to its end, so a trailing "UTC" or a further line is
// refused. Names match in either case, and day and hour may have one digit, while minutes need
// two. Calendar rules hold as well: 29 February passes in 2000 and 2024 but not in 1900 or 2023.
// In India, 10:15:42 gives 10:15:42 - 5:30 = 04:45:42 UTC.
TEST(InstallDate, FileSystemCreationTime) {
  Check(
      {
          // The line of a real listing (mke2fs and tune2fs 1.47.0), day with a leading blank.
          {"Filesystem created:       Mon Oct  2 10:15:42 2023", 0, Utc(2023, 10, 2, 10, 15, 42)},
          {"Filesystem created:       Mon Oct  2 10:15:42 2023", kIndia, Utc(2023, 10, 2, 4, 45, 42)},
          {"Filesystem created:       Tue Oct 10 03:05:09 2023", -3600, Utc(2023, 10, 10, 4, 5, 9)},
          {"Filesystem created:  mon OCT 2 1:05:09 2023", 0, Utc(2023, 10, 2, 1, 5, 9)},
          // Only the text up to a further "created:" counts.
          {"created: Thu Feb 29 23:59:59 2024 created: yesterday", 0, Utc(2024, 2, 29, 23, 59, 59)},
          {"Filesystem created: Thu Feb 29 23:59:59 2024\nLast mount time: n/a", 0, std::nullopt},
          {"Filesystem created:       n/a", 0, std::nullopt},
          {"Filesystem created at Mon Oct  2 10:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct  2 10:15:42", 0, std::nullopt},
          {"Filesystem created: Mon Oct  2 10:15:42 2023 UTC", 0, std::nullopt},
          {"Filesystem created: Mon Feb 29 10:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Tue Feb 29 10:15:42 1900", 0, std::nullopt},
          {"Filesystem created: Tue Feb 29 10:15:42 2000", 0, Utc(2000, 2, 29, 10, 15, 42)},
          {"Filesystem created: Tue Apr 31 10:15:42 2000", 0, std::nullopt},
          {"Filesystem created: Mon Oct 02 10:15:42 2023", 0, Utc(2023, 10, 2, 10, 15, 42)},
          {"Filesystem created: Mon Oct 0 10:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct 123 10:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct 2 100:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct 2 10:5:42 2023", 0, std::nullopt},
          {"Filesystem created: MonOct 2 10:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct  2 24:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct  2 10:60:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Okt  2 10:15:42 2023", 0, std::nullopt},
          {"Filesystem created: Mon Oct  2 10:15:42 23", 0, std::nullopt},
      },
      &ParseCreatedTime);
}

// With AM or PM the hour runs on a 12-hour clock: 12:05 AM is 00:05, 12:05 PM stays 12:05, and 13
// PM is refused. For 10:15:42 PM in India the steps are 22:15:42, then minus 5:30, giving 16:45:42
// UTC. The shift comes from the offset argument alone, which is why "MST" read at India's offset
// still moves by 5:30.
TEST(InstallDate, PackageInstallTime) {
  Check(
      {
          {"Tue 03 Oct 2023 10:15:42 AM UTC", 0, Utc(2023, 10, 3, 10, 15, 42)},
          {"Tue 03 Oct 2023 10:15:42 PM IST", kIndia, Utc(2023, 10, 3, 16, 45, 42)},
          {"Tue  3 Oct 2023 12:05:00 AM UTC", 0, Utc(2023, 10, 3, 0, 5, 0)},
          {"Tue 03 Oct 2023 12:05:00 PM UTC", 0, Utc(2023, 10, 3, 12, 5, 0)},
          // The zone is matched as text, never interpreted.
          {"Tue 03 Oct 2023 10:15:42 AM MST", kIndia, Utc(2023, 10, 3, 4, 45, 42)},
          {"Tue 03 Oct 2023 10:15:42 AM CEST", 7200, Utc(2023, 10, 3, 8, 15, 42)},
          // Without the marker, a clock of 24 hours and a three-letter ending.
          {"Tue 03 Oct 2023 22:15:42 UTC", 0, Utc(2023, 10, 3, 22, 15, 42)},
          {"Tue 03 Oct 2023 22:15:42 +03", 10800, Utc(2023, 10, 3, 19, 15, 42)},
          {"Tue 03 Oct 2023 10:15:42 CEST", 7200, std::nullopt},
          {"Tue 03 Oct 2023 13:15:42 PM UTC", 0, std::nullopt},
          {"Tue 03 Oct 2023 10:15:42 XM UTC", 0, std::nullopt},
          {"Tue Oct  3 10:15:42 2023", 0, std::nullopt},
          {"package basesystem is not installed", 0, std::nullopt},
          {"Tue", 0, std::nullopt},
      },
      &ParseRpmInstallTime);
}

// Here the offset is part of the text: 10:15:42 at -0700 is 17:15:42 UTC, and +2400 goes back a
// whole day. Exactly nine fraction digits and four zone digits are required. The epoch itself
// parses; turning it down as an install date is left to the code that picks among the sources.
TEST(InstallDate, BirthTime) {
  // Adapts the one-argument parser to the signature the loop expects. It must stay without
  // captures, because only such a lambda converts to a function pointer.
  auto birth = [](std::string_view text, std::int32_t /*localOffset*/) { return ParseBirthTime(text); };
  Check(
      {
          {"2023-10-03 10:15:42.123456789 +0000", 0, Utc(2023, 10, 3, 10, 15, 42, 123456789)},
          // Its own offset counts, not the local one.
          {"2023-10-03 10:15:42.123456789 +0530", 0, Utc(2023, 10, 3, 4, 45, 42, 123456789)},
          {"2023-10-03 10:15:42.000000001 -0700", kIndia, Utc(2023, 10, 3, 17, 15, 42, 1)},
          {"1970-01-01 00:00:00.000000000 +0000", 0, Utc(1970, 1, 1, 0, 0, 0)},
          {"-", 0, std::nullopt},
          {"2023-10-03 10:15:42 +0000", 0, std::nullopt},
          {"2023-10-03 10:15:42.123 +0000", 0, std::nullopt},
          {"2023-10-03 10:15:42.1234567890 +0000", 0, std::nullopt},
          {"2023-10-03 10:15:42.123456789", 0, std::nullopt},
          {"2023-10-03 10:15:42.123456789 UTC", 0, std::nullopt},
          {"2023-13-03 10:15:42.123456789 +0000", 0, std::nullopt},
          {"2023-00-03 10:15:42.123456789 +0000", 0, std::nullopt},
          {"2023-10-00 10:15:42.123456789 +0000", 0, std::nullopt},
          {"2023-1-03 10:15:42.123456789 +0000", 0, std::nullopt},
          {"2000-02-29 00:00:00.000000000 +0000", 0, Utc(2000, 2, 29, 0, 0, 0)},
          {"1900-02-29 00:00:00.000000000 +0000", 0, std::nullopt},
          {"2023-10-3 10:15:42.123456789 +0000", 0, std::nullopt},
          // The zone's digits are taken as written.
          {"2023-10-03 10:15:42.123456789 +2400", 0, Utc(2023, 10, 2, 10, 15, 42, 123456789)},
          {"2023-10-03 10:15:42.123456789 +05", 0, std::nullopt},
          {"2023-10-03 10:15:42.123456789 +05300", 0, std::nullopt},
      },
      +birth);
}

// The quoted text starts after "created:" and its blanks, not at the start of the line. The part
// after "at" is what was still unread, so "+05x" is reported at "x", after the two good digits. A
// value out of range names no place, and a wrong 12-hour clock is noticed only at the marker,
// hence "PM UTC".
TEST(InstallDate, ErrorsNameWhatDidNotFitAndWhere) {
  const std::pair<Result<Time>, std::string> cases[] = {
      {ParseCreatedTime("created: Mon Okt  2 10:15:42 2023", 0),
       R"(parsing time "Mon Okt  2 10:15:42 2023": expected month name at "Okt  2 10:15:42 2023")"},
      {ParseCreatedTime("created: MonOct 2 10:15:42 2023", 0),
       R"(parsing time "MonOct 2 10:15:42 2023": expected blank at "Oct 2 10:15:42 2023")"},
      {ParseCreatedTime("created: Mon Oct 2 10:15:42 2023 UTC", 0),
       R"(parsing time "Mon Oct 2 10:15:42 2023 UTC": expected end of the text at " UTC")"},
      {ParseCreatedTime("created: Thu Feb 29 10:15:42 2023", 0),
       R"(parsing time "Thu Feb 29 10:15:42 2023": a value is out of range)"},
      {ParseRpmInstallTime("Tue 03 Oct 2023 13:15:42 PM UTC", 0),
       R"(parsing time "Tue 03 Oct 2023 13:15:42 PM UTC": expected hour of 12 at "PM UTC")"},
      {ParseBirthTime("2023/10/03 10:15:42.123456789 +0000"),
       R"(parsing time "2023/10/03 10:15:42.123456789 +0000": expected "-" at "/10/03 10:15:42.123456789 +0000")"},
      {ParseBirthTime("2023-10-03 10:15:42.123 +0000"),
       R"(parsing time "2023-10-03 10:15:42.123 +0000": expected fraction of nine digits at "123 +0000")"},
      {ParseBirthTime("2023-10-03 10:15:42.123456789 +05x"),
       R"(parsing time "2023-10-03 10:15:42.123456789 +05x": expected numeric zone at "x")"},
  };
  // The parsers already ran while the array was being filled; only the stored errors are compared
  // here.
  for (const auto& [result, want] : cases) {
    EXPECT_EQ(result.err.Text(), want);
  }
}

}  // namespace
}  // namespace plugin::dal::os
