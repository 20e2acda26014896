/*
 * Works out the name and UTC offset the local zone has at an instant. LocalZone follows the links
 * from /etc/localtime and gives the file's bytes to ZoneInfo::Parse, which checks the block sizes
 * before it reads the types, the transitions and the closing rule, the last through ParseZoneRule.
 * ZoneInfo::At looks the instant up among the transitions and leaves times from the last one
 * onwards to the rule, if there is one. The lookup indexes without checks because parsing has
 * refused bad indexes and unordered times. A zone that cannot be loaded is an empty ZoneInfo,
 * which answers UTC.
 */
#include "dal/os/ZoneInfo.h"

#include <algorithm>
#include <limits>

#include "common/format/Formatter.h"
#include "common/text/ByteReader.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"
#include "common/timeutil/Calendar.h"
#include "common/timeutil/Time.h"

namespace plugin::dal::os {

namespace {

constexpr const char* kLocalTimePath = "/etc/localtime";
// Enough for any real chain of zone links; a loop ends here.
constexpr int kMaxLinkHops = 8;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::size_t kHeaderSize = 44;
// Two in the morning, the change time for a rule that gives no dates.
constexpr std::int32_t kDefaultRuleTime = 7200;

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number of 1 to `maxDigits` digits, from `low` to `high`. A
// longer number is refused, not read as a shorter one and a digit.
std::optional<int> ReadNumber(text::Lexer& in, std::size_t maxDigits, int low = 0,
                              int high = std::numeric_limits<int>::max()) {
  const auto value = in.ConsumeDecimal<int>({.maxDigits = maxDigits, .min = low, .max = high});
  if (!value || text::IsAsciiDigit(in.Peek())) {
    return std::nullopt;
  }
  return value;
}

// A zone name: three or more letters, or any text in angle brackets
// (<+0530>).
std::optional<std::string> ReadName(text::Lexer& in) {
  if (in.ConsumeSpecific('<')) {
    // The search may also stop at the end of the text, so the closing bracket has to be consumed
    // explicitly. The name is kept without brackets: <+0530> becomes +0530.
    const std::string_view name = in.ConsumeUntil('>');
    if (!in.ConsumeSpecific('>') || name.size() < 3) {
      return std::nullopt;
    }
    return std::string(name);
  }
  const std::string_view name = in.ConsumeWhile(IsAlpha);
  if (name.size() < 3) {
    return std::nullopt;
  }
  return std::string(name);
}

// [+|-]h[h[h]][:mm[:ss]] in seconds; the hours at most `maxHours`.
std::optional<std::int32_t> ReadClock(text::Lexer& in, int maxHours) {
  // The sign is applied at the very end so that it covers minutes and seconds too: -3:30 is
  // -(10800 + 1800) = -12600, not -9000.
  int sign = 1;
  if (in.ConsumeSpecific('-')) {
    sign = -1;
  } else {
    (void)in.ConsumeSpecific('+');
  }
  const auto hours = ReadNumber(in, 3, 0, maxHours);
  if (!hours) {
    return std::nullopt;
  }
  std::int32_t seconds = *hours * 3600;
  // Minutes come first, then seconds, so seconds cannot appear without minutes. A missing colon
  // ends the clock with what was read; a colon without a valid number fails it.
  for (const int unit : {60, 1}) {
    if (!in.ConsumeSpecific(':')) {
      break;
    }
    const auto part = ReadNumber(in, 2, 0, 59);
    if (!part) {
      return std::nullopt;
    }
    seconds += *part * unit;
  }
  return sign * seconds;
}

// The first character picks the form: J60 counts days from 1 and passes over 29 February, a bare
// 59 counts from 0 and includes it, and M3.2.0 is the second Sunday of March.
std::optional<RuleDate> ReadRuleDate(text::Lexer& in) {
  RuleDate date;
  if (in.ConsumeSpecific('J')) {
    date.DateKind = RuleDate::Kind::JulianNoLeap;
    const auto day = ReadNumber(in, 3, 1, 365);
    if (!day) {
      return std::nullopt;
    }
    date.Day = *day;
  } else if (in.ConsumeSpecific('M')) {
    date.DateKind = RuleDate::Kind::MonthWeekDay;
    const auto month = ReadNumber(in, 2, 1, 12);
    // Each part is read only if the one before it and its dot were there, so a single check of all
    // three is enough afterwards.
    const auto week = month && in.ConsumeSpecific('.') ? ReadNumber(in, 1, 1, 5) : std::nullopt;
    const auto day = week && in.ConsumeSpecific('.') ? ReadNumber(in, 1, 0, 6) : std::nullopt;
    if (!month || !week || !day) {
      return std::nullopt;
    }
    date.Month = *month;
    date.Week = *week;
    date.Day = *day;
  } else {
    date.DateKind = RuleDate::Kind::JulianZero;
    const auto day = ReadNumber(in, 3, 0, 365);
    if (!day) {
      return std::nullopt;
    }
    date.Day = *day;
  }
  if (in.ConsumeSpecific('/')) {
    // Change times may lie outside the day (-167 to 167 hours).
    const auto time = ReadClock(in, 167);
    if (!time) {
      return std::nullopt;
    }
    date.Time = *time;
  }
  return date;
}

// The day of the year (0 is 1 January) a rule date falls on.
int DayOfYear(const RuleDate& date, std::int64_t year, int januaryFirstWeekday) {
  switch (date.DateKind) {
    // J60 is 1 March in any year: day 59 counted from 0 in a common year, and 60 in a leap year,
    // where 29 February is stepped over.
    case RuleDate::Kind::JulianNoLeap: return date.Day - 1 + (IsLeap(year) && date.Day >= 60 ? 1 : 0);
    case RuleDate::Kind::JulianZero: return date.Day;
    case RuleDate::Kind::MonthWeekDay: break;
  }
  int before = 0;
  for (int month = 1; month < date.Month; ++month) {
    before += DaysInMonth(year, month);
  }
  // For M3.2.0 in 2023, 1 January is a Sunday (0) and 59 days come before March, so March begins
  // on weekday 59 % 7 = 3. The first Sunday is then (0 - 3 + 7) % 7 = 4 days in and the second 11,
  // which is 12 March, day 70 of the year. Adding 7 keeps the remainder from going negative.
  const int firstWeekday = (januaryFirstWeekday + before) % 7;
  int day = (date.Day - firstWeekday + 7) % 7 + (date.Week - 1) * 7;
  // Week 5 is the last such day, whether the month has four or five.
  while (day >= DaysInMonth(year, date.Month)) {
    day -= 7;
  }
  return before + day;
}

// The counts of one zone file header, in the order the file stores them. They are taken as found;
// Parse compares the size they add up to with the real one before relying on them.
struct Header {
  char version = 0;
  std::uint64_t utIndicators = 0;
  std::uint64_t standardIndicators = 0;
  std::uint64_t leapSeconds = 0;
  std::uint64_t transitions = 0;
  std::uint64_t types = 0;
  std::uint64_t designationBytes = 0;

  // The size of the data block after this header; 64-bit arithmetic, so
  // that no count of a damaged file can wrap it.
  [[nodiscard]] std::uint64_t DataSize(std::uint64_t timeSize) const {
    // A transition takes its time and a one-byte type index, a type takes six bytes, and a leap
    // second takes its time and a four-byte correction. The indicators take one byte each.
    return transitions * (timeSize + 1) + types * 6 + designationBytes + leapSeconds * (timeSize + 4) +
           standardIndicators + utIndicators;
  }
};

std::optional<Header> ReadHeader(std::string_view bytes, std::uint64_t at) {
  // The position may be computed from damaged counts and lie past the end. Testing that first
  // keeps the subtraction after it from wrapping.
  if (at > bytes.size() || bytes.size() - at < kHeaderSize || bytes.substr(at, 4) != "TZif") {
    return std::nullopt;
  }
  // Zone files store their numbers big-endian.
  const text::ByteReader reader(bytes);
  // The six counts fill bytes 20 to 43 of the header, after the magic, the version and reserved
  // bytes. The length check above covers them, so the fallback of 0 is not reached.
  const auto count = [&](std::size_t index) -> std::uint64_t { return reader.U32BE(at + 20 + index * 4).value_or(0); };
  return Header{.version = bytes[at + 4],
                .utIndicators = count(0),
                .standardIndicators = count(1),
                .leapSeconds = count(2),
                .transitions = count(3),
                .types = count(4),
                .designationBytes = count(5)};
}

}  // namespace

// Reads the text from left to right and accepts it only if all of it is used up.
// EST5EDT,M3.2.0,M11.1.0 gives a standard offset of -18000 and, with no daylight offset written, a
// daylight offset of -14400.
Result<ZoneRule> ParseZoneRule(std::string_view rule) {
  const auto invalid = [&] { return Result<ZoneRule>{{}, Errorf("invalid zone rule %q", rule)}; };
  text::Lexer in(rule);
  ZoneRule zone;
  const auto standardName = ReadName(in);
  if (!standardName) {
    return invalid();
  }
  const auto standardOffset = ReadClock(in, 24);
  if (!standardOffset) {
    return invalid();
  }
  // The rule counts hours west of UTC; the state, east.
  zone.Standard = {*standardName, -*standardOffset};
  // A text that ends here has no daylight time, and Daylight stays empty: IST-5:30 is 19800
  // seconds east all year.
  if (in.IsEof()) {
    return {std::move(zone), nullptr};
  }
  const auto daylightName = ReadName(in);
  if (!daylightName) {
    return invalid();
  }
  std::int32_t daylightOffset = zone.Standard.OffsetSeconds + 3600;
  // The comma is only looked at here, because it is consumed further down as the start of the
  // dates.
  if (!in.IsEof() && !in.NextIs(',')) {
    const auto offset = ReadClock(in, 24);
    if (!offset) {
      return invalid();
    }
    daylightOffset = -*offset;
  }
  zone.Daylight = ZoneState{*daylightName, daylightOffset};
  if (in.IsEof()) {
    // No dates: the customary second Sunday of March to first of November.
    zone.Start = {.DateKind = RuleDate::Kind::MonthWeekDay, .Day = 0, .Week = 2, .Month = 3, .Time = kDefaultRuleTime};
    zone.End = {.DateKind = RuleDate::Kind::MonthWeekDay, .Day = 0, .Week = 1, .Month = 11, .Time = kDefaultRuleTime};
    return {std::move(zone), nullptr};
  }
  if (!in.ConsumeSpecific(',')) {
    return invalid();
  }
  const auto start = ReadRuleDate(in);
  if (!start || !in.ConsumeSpecific(',')) {
    return invalid();
  }
  const auto end = ReadRuleDate(in);
  if (!end || !in.IsEof()) {
    return invalid();
  }
  zone.Start = *start;
  zone.End = *end;
  return {std::move(zone), nullptr};
}

ZoneState ZoneRule::At(std::int64_t unixSeconds) const {
  if (!Daylight) {
    return Standard;
  }
  // The year is that of standard local time, so that an instant near New Year is measured against
  // the dates of the local year and not of the UTC one.
  const std::int64_t year = Time(unixSeconds, 0, Standard.OffsetSeconds).Civil().year;
  const std::int64_t yearStart = Time::FromCivil(CivilTime{.year = year}, 0).UnixSeconds();
  const int januaryFirstWeekday = Time(yearStart, 0, 0).Civil().weekday;
  // Each change is written in the clock time in force just before it, so the start is converted
  // with the standard offset and the end with the daylight one. For EST5EDT, 2:00 is 7200 + 18000
  // seconds, 07:00 UTC, at the start, and 7200 + 14400, 06:00 UTC, at the end.
  const std::int64_t start =
      yearStart + DayOfYear(Start, year, januaryFirstWeekday) * kSecondsPerDay + Start.Time - Standard.OffsetSeconds;
  const std::int64_t end =
      yearStart + DayOfYear(End, year, januaryFirstWeekday) * kSecondsPerDay + End.Time - Daylight->OffsetSeconds;
  // South of the equator daylight time spans the turn of the year.
  const bool daylight =
      start < end ? unixSeconds >= start && unixSeconds < end : !(unixSeconds >= end && unixSeconds < start);
  // The instant of the start already belongs to daylight time, and the instant of the end to
  // standard time.
  return daylight ? *Daylight : Standard;
}

Result<ZoneInfo> ZoneInfo::Parse(std::string_view bytes) {
  const auto first = ReadHeader(bytes, 0);
  if (!first) {
    return {{}, MakeError("not a compiled zone file")};
  }
  const auto truncated = [] { return Result<ZoneInfo>{{}, MakeError("truncated zone file")}; };
  Header header = *first;
  std::uint64_t timeSize = 4;
  std::uint64_t at = kHeaderSize;
  // The version is an ASCII digit, or a zero byte in the oldest form, which holds 32-bit data
  // only.
  if (header.version >= '2') {
    // The 32-bit data first, then the same with 64-bit times and the rule.
    const std::uint64_t second = kHeaderSize + header.DataSize(4);
    const auto wide = ReadHeader(bytes, second);
    if (!wide) {
      return truncated();
    }
    header = *wide;
    timeSize = 8;
    at = second + kHeaderSize;
  }
  const std::uint64_t dataEnd = at + header.DataSize(timeSize);
  if (dataEnd > bytes.size()) {
    return truncated();
  }
  // The lookup falls back on the first type, so a file that passes must have at least one.
  if (header.types == 0 || header.designationBytes == 0) {
    return {{}, MakeError("zone file without local time types")};
  }
  // Every read below lies within the data whose size was checked above.
  const text::ByteReader reader(bytes);
  ZoneInfo zone;
  // The block holds the transition times, their type indexes, the types and the names, in that
  // order. With two 8-byte transitions the indexes start 16 bytes in and the types 18. The leap
  // seconds and indicators that follow count towards the size but are not read.
  const std::uint64_t indexAt = at + header.transitions * timeSize;
  const std::uint64_t typesAt = indexAt + header.transitions;
  const std::uint64_t namesAt = typesAt + header.types * 6;
  const std::string_view names = bytes.substr(namesAt, header.designationBytes);
  for (std::uint64_t i = 0; i < header.types; ++i) {
    const std::uint64_t type = typesAt + i * 6;
    // The offset is stored as four raw bytes and the cast restores its sign: 0xFFFFB9B0 is -18000.
    const auto offset = static_cast<std::int32_t>(reader.U32BE(type).value_or(0));
    const auto nameAt = static_cast<unsigned char>(bytes[type + 5]);
    if (nameAt >= names.size()) {
      return {{}, MakeError("zone file names a designation past its end")};
    }
    // Types may share names or begin inside a longer one, so each name runs from its own position
    // to the next zero byte.
    const std::string_view name = names.substr(nameAt);
    zone.types_.push_back({std::string(name.substr(0, name.find('\0'))), offset});
  }
  for (std::uint64_t i = 0; i < header.transitions; ++i) {
    const std::uint64_t timeAt = at + i * timeSize;
    // A 32-bit time becomes signed before it is widened; otherwise times before 1970 would turn
    // into large positive ones.
    const std::int64_t when = timeSize == 8 ? static_cast<std::int64_t>(reader.U64BE(timeAt).value_or(0))
                                            : static_cast<std::int32_t>(reader.U32BE(timeAt).value_or(0));
    const auto type = static_cast<unsigned char>(bytes[indexAt + i]);
    // The search in At needs strictly rising times, and its indexing needs each type to exist, so
    // a file that breaks either is refused as a whole.
    if (type >= header.types || (!zone.transitions_.empty() && when <= zone.transitions_.back())) {
      return {{}, MakeError("zone file with a bad transition")};
    }
    zone.transitions_.push_back(when);
    zone.typeOfTransition_.push_back(type);
  }
  // The rule stands between two line feeds after the 64-bit data. Nothing between them means that
  // the file gives no rule.
  if (timeSize == 8 && dataEnd < bytes.size() && bytes[dataEnd] == '\n') {
    const std::string_view footer = bytes.substr(dataEnd + 1);
    const std::size_t end = footer.find('\n');
    // A rule that cannot be read leaves the last transition's type in force.
    if (end != std::string_view::npos && end > 0) {
      if (auto [rule, err] = ParseZoneRule(footer.substr(0, end)); !err) {
        zone.rule_ = std::move(rule);
      }
    }
  }
  return {std::move(zone), nullptr};
}

ZoneState ZoneInfo::At(std::int64_t unixSeconds) const {
  if (types_.empty()) {
    return {"UTC", 0};
  }
  // A zone that never changed has no transitions, so its rule, if any, holds for all times.
  if (transitions_.empty()) {
    return rule_ ? rule_->At(unixSeconds) : types_.front();
  }
  // Before the first transition the first type holds.
  if (unixSeconds < transitions_.front()) {
    return types_.front();
  }
  // The search finds the first transition later than the instant; the one before it is in force.
  // With transitions at 100 and 200, the instant 100 finds the second and so uses the first. The
  // check above ensures that there is one before.
  const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds);
  if (after == transitions_.end() && rule_) {
    return rule_->At(unixSeconds);
  }
  return types_[typeOfTransition_[static_cast<std::size_t>(after - transitions_.begin() - 1)]];
}

ZoneInfo LocalZone(const env::FileSystem& fs) {
  std::string path = kLocalTimePath;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    auto [target, err] = fs.ReadLink(path);
    // Reading a link fails on a regular file, which is how the chain normally ends.
    if (err) {
      break;
    }
    if (target.starts_with('/')) {
      path = std::move(target);
    } else {
      // A relative target replaces the last part of the path: /etc/localtime with
      // ../usr/share/zoneinfo/UTC becomes /etc/../usr/share/zoneinfo/UTC, and the file system
      // resolves the dots.
      path.resize(path.rfind('/') + 1);
      path += target;
    }
  }
  auto [bytes, err] = fs.ReadFile(path);
  if (err) {
    return {};
  }
  auto [zone, parseErr] = ZoneInfo::Parse(bytes);
  return parseErr ? ZoneInfo() : std::move(zone);
}

}  // namespace plugin::dal::os
