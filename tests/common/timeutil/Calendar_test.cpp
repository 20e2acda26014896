/*
 * Pins the calendar rules: leap years and month lengths, which dates count as valid, and how the
 * name tables line up with a CivilTime. Tables of inputs and expected answers drive the loops, and
 * the inputs are streamed into the expectations so that a failure names its row.
 */
#include "common/timeutil/Calendar.h"

#include <gtest/gtest.h>

#include "common/timeutil/Time.h"

namespace plugin {
namespace {

TEST(Calendar, LeapYearsAndMonthLengths) {
  // Century years decide the rule: 1900 and 2100 divide by 100 but not by 400, so February keeps
  // 28 days; 2000 and 2400 get 29.
  const std::pair<std::int64_t, bool> years[] = {
      {2024, true}, {2023, false}, {1900, false}, {2100, false}, {2000, true}, {2400, true}, {0, true}, {-4, true},
  };
  for (const auto& [year, leap] : years) {
    EXPECT_EQ(IsLeap(year), leap) << year;
    EXPECT_EQ(DaysInMonth(year, 2), leap ? 29 : 28) << year;
  }
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(DaysInMonth(2023, month), days[month - 1]) << month;
  }
}

TEST(Calendar, ValidDates) {
  struct Case {
    std::int64_t year;
    int month;
    int day;
    bool valid;
  };
  const Case cases[] = {
      {2024, 2, 29, true}, {2000, 2, 29, true},  {1900, 2, 29, false}, {2023, 2, 29, false}, {2024, 2, 30, false},
      {2024, 4, 30, true}, {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 1, 32, false}, {2024, 1, 1, true},
      {2024, 1, 0, false}, {2024, 0, 1, false},  {2024, 13, 1, false}, {2024, -1, 1, false}, {2024, 1, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDate(c.year, c.month, c.day), c.valid) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(Calendar, NamesAreIndexedLikeCivilTime) {
  const CivilTime epoch = Time(0, 0, 0).Civil();  // Thursday 1 January 1970
  // The weekday indexes its table directly, while the month counts from 1 and needs the minus one.
  EXPECT_EQ(kWeekdayNames[static_cast<std::size_t>(epoch.weekday)], "Thu");
  EXPECT_EQ(kMonthNames[static_cast<std::size_t>(epoch.month - 1)], "Jan");
  EXPECT_EQ(kMonthNames.back(), "Dec");
  EXPECT_EQ(kWeekdayNames.back(), "Sat");
}

}  // namespace
}  // namespace plugin
