/*
 * Converts between instants and calendar fields, and prints and parses them as text. An instant is
 * held as UTC seconds plus nanoseconds; the zone offset is added only when fields are wanted and
 * subtracted when an instant is built from them. The formatters go through Civil and the digit
 * helpers, while the parsers chain DateReader steps that end in FromCivil. Both directions rest on
 * the same day count, so they must stay exact inverses.
 */
#include "common/timeutil/Time.h"

#include <array>
#include <ctime>

#include "common/format/Formatter.h"
#include "common/timeutil/DateReader.h"

namespace plugin {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end of the year. January and
  // February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // falls in era -1, as year 399 of it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::int64_t>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0, 31, 61, 92
  // and so on.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and the day within it
  // is 135080; together they make 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next. Day 135080 of an era gives year 369.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Rounds down where plain division rounds toward zero: -1 second is day -1, not day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

// The sign is not counted in `width`: -5 with width 4 gives "-0005". A number longer than `width`
// is written in full.
void AppendDigits(std::string& out, std::int64_t value, int width) {
  std::array<char, 24> buffer{};
  int n = 0;
  const bool negative = value < 0;
  // Negating as unsigned also works for the smallest 64-bit value, whose magnitude does not fit
  // the signed type.
  std::uint64_t v =
      negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    buffer[static_cast<std::size_t>(n++)] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 20);
  if (negative) {
    out += '-';
  }
  for (int i = n; i < width; ++i) {
    out += '0';
  }
  while (n > 0) {
    out += buffer[static_cast<std::size_t>(--n)];
  }
}

namespace {

void AppendZone(std::string& out, std::int32_t offset) {
  if (offset == 0) {
    out += 'Z';
    return;
  }
  out += offset < 0 ? '-' : '+';
  // The sign is already written, so the parts must come from the magnitude; a negative part would
  // print a second minus. An offset of -12600 becomes "-03:30", and seconds beyond a full minute
  // are dropped.
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  AppendDigits(out, magnitude / 3600, 2);
  out += ':';
  AppendDigits(out, (magnitude / 60) % 60, 2);
}

void AppendDateTime(std::string& out, const CivilTime& c) {
  AppendDigits(out, c.year, 4);
  out += '-';
  AppendDigits(out, c.month, 2);
  out += '-';
  AppendDigits(out, c.day, 2);
  out += 'T';
  AppendDigits(out, c.hour, 2);
  out += ':';
  AppendDigits(out, c.minute, 2);
  out += ':';
  AppendDigits(out, c.second, 2);
}

}  // namespace

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const auto seconds = static_cast<std::int64_t>(ts.tv_sec);
  return {seconds, static_cast<std::int32_t>(ts.tv_nsec), LocalOffsetSeconds(seconds)};
}

Time Time::NowUTC() {
  return Now().UTC();
}

// The offset belongs to the given instant, so it follows daylight saving time. An instant that
// cannot be converted counts as UTC.
std::int32_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    return 0;
  }
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

Time Time::FromCivil(const CivilTime& c, std::int32_t offsetSeconds) {
  const std::int64_t days = DaysFromCivil(c.year, c.month, c.day);
  const std::int64_t local =
      days * kSecondsPerDay + std::int64_t{c.hour} * 3600 + std::int64_t{c.minute} * 60 + c.second;
  // Zones east of UTC are ahead of it, so their offset is subtracted: 12:00 at +7200 is 10:00 UTC.
  // The fields are not checked here and the weekday is ignored.
  return {local - offsetSeconds, c.nanosecond, offsetSeconds};
}

CivilTime Time::Civil() const {
  const std::int64_t local = unixSeconds_ + offsetSeconds_;
  // Rounding down keeps the second of the day within 0 to 86399 before 1970 too.
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  const std::int64_t secondOfDay = local - days * kSecondsPerDay;
  CivilTime c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secondOfDay / 3600);
  c.minute = static_cast<int>((secondOfDay / 60) % 60);
  c.second = static_cast<int>(secondOfDay % 60);
  c.nanosecond = nanosecond_;
  // The remainder lies between -6 and 6, and adding 11 makes it positive: day 0 gives 4, Thursday,
  // and day -1 gives 3, Wednesday.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return c;
}

// The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1000000000 -
// 800000000 = 200000000. The result is negative when `later` is earlier.
std::int64_t Time::NanosecondsUntil(const Time& later) const {
  return (later.unixSeconds_ - unixSeconds_) * 1000000000 + (later.nanosecond_ - nanosecond_);
}

void Time::AppendRFC3339Nano(std::string& out) const {
  const CivilTime c = Civil();
  AppendDateTime(out, c);
  if (nanosecond_ != 0) {
    std::string fraction;
    // Padding to nine digits keeps the leading zeros that give the fraction its value: 5000000
    // becomes "005000000", then "005".
    AppendDigits(fraction, nanosecond_, 9);
    while (!fraction.empty() && fraction.back() == '0') {
      fraction.pop_back();
    }
    out += '.';
    out += fraction;
  }
  AppendZone(out, offsetSeconds_);
}

std::string Time::FormatRFC3339Nano() const {
  std::string out;
  AppendRFC3339Nano(out);
  return out;
}

std::string Time::FormatRFC3339() const {
  std::string out;
  AppendDateTime(out, Civil());
  AppendZone(out, offsetSeconds_);
  return out;
}

Result<Time> ParseRFC1123Z(std::string_view text) {
  auto [time, err] = DateReader(text)
                         .Weekday()
                         .Literal(", ")
                         .Day(2)
                         .Literal(" ")
                         .Month()
                         .Literal(" ")
                         .Year()
                         .Literal(" ")
                         .Clock(2)
                         .Literal(" ")
                         .NumericZone(DateReader::ZoneForm::Compact)
                         .Instant();
  if (err) {
    // The reader's own message, with the piece that did not fit, is replaced by one that names the
    // format.
    return {{}, Errorf("parsing time %q as RFC 1123 with numeric zone", text)};
  }
  return {time, nullptr};
}

Result<Time> ParseRFC3339(std::string_view text) {
  DateReader reader(text);
  reader.Year().Literal("-").MonthNumber().Literal("-").Day(2).OneOf("Tt").Clock(2);
  if (reader.Skip(".")) {
    reader.Fraction();
  }
  // With Z the offset keeps its initial 0. After an earlier failure both Skip calls return false
  // and NumericZone does nothing, so the first failure stands.
  if (!reader.Skip("Z") && !reader.Skip("z")) {
    reader.NumericZone(DateReader::ZoneForm::Colon);
  }
  auto [time, err] = reader.Instant();
  if (err) {
    return {{}, Errorf("parsing time %q as RFC 3339", text)};
  }
  return {time, nullptr};
}

namespace {

// Appends whole.fraction with the fraction's trailing zeros removed.
void AppendDecimal(std::string& out, std::uint64_t value, std::uint64_t unit) {
  out += std::to_string(value / unit);
  std::uint64_t fraction = value % unit;
  if (fraction == 0) {
    return;
  }
  std::string digits;
  // `unit` must be a power of ten. Starting one place below it keeps inner zeros: 1050000 with
  // unit 1000000 gives "1.05".
  for (std::uint64_t scale = unit / 10; scale > 0; scale /= 10) {
    digits += static_cast<char>('0' + (fraction / scale) % 10);
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
  out += '.';
  out += digits;
}

}  // namespace

// Below one second a single unit is used, so 1500 ns prints as 1.5 with the microsecond sign. From
// one second on, hours, minutes and seconds are combined: 90.5 s becomes "1m30.5s". Hours are the
// largest unit and may exceed 24.
std::string FormatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t count = duration.count();
  if (count == 0) {
    return "0s";
  }
  std::string out = count < 0 ? "-" : "";
  const std::uint64_t ns =
      count < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  constexpr std::uint64_t kSecond = 1000000000;
  if (ns < kSecond) {
    if (ns < 1000) {
      out += std::to_string(ns) + "ns";
    } else if (ns < 1000000) {
      AppendDecimal(out, ns, 1000);
      out += "\u00b5s";
    } else {
      AppendDecimal(out, ns, 1000000);
      out += "ms";
    }
    return out;
  }
  const std::uint64_t hours = ns / (3600 * kSecond);
  const std::uint64_t minutes = (ns / (60 * kSecond)) % 60;
  if (hours > 0) {
    out += std::to_string(hours) + "h";
  }
  // Zero minutes are still written after hours, as in "1h0m5s".
  if (hours > 0 || minutes > 0) {
    out += std::to_string(minutes) + "m";
  }
  AppendDecimal(out, ns % (60 * kSecond), kSecond);
  out += 's';
  return out;
}

}  // namespace plugin
