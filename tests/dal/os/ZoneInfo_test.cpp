/*
 * Checks the reading of binary time zone files and of daylight rule strings, and the choice of a
 * machine's local zone. Real zone files are compared with the C library at many sampled instants,
 * then pinned at hand-picked ones around their switches. Rule strings are parsed and compared
 * field by field, and separately evaluated at instants on both sides of a change. Small zone files
 * built in memory and truncated copies of a real one cover the refusals. The comparison with the C
 * library changes the process-wide TZ variable, so it relies on nothing else using local time
 * meanwhile.
 */
#include "dal/os/ZoneInfo.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "support/FakeMachine.h"

namespace plugin::dal::os {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay outside the
// unnamed namespace below; in there, failures would fall back to the default printing.
void PrintTo(const ZoneState& state, std::ostream* os) {
  *os << state.Abbreviation << " " << state.OffsetSeconds;
}

namespace {

// Binary mode keeps the bytes as stored. A fixture that cannot be opened yields an empty string,
// which then shows up as a parse error in LoadZone.
std::string ZoneFile(const std::string& name) {
  std::ifstream in(testsupport::Fixture("os/zoneinfo/" + name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A parse error is recorded but does not stop the caller, because fatal assertions need a function
// returning void; the zone is returned either way.
ZoneInfo LoadZone(const std::string& name) {
  auto [zone, err] = ZoneInfo::Parse(ZoneFile(name));
  EXPECT_FALSE(err) << name << ": " << err.Text();
  return zone;
}

// Seconds since the epoch for a civil time at offset 0; leaving out the clock part means midnight.
std::int64_t Utc(std::int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return Time::FromCivil({.year = year, .month = month, .day = day, .hour = hour, .minute = minute, .second = second},
                         0)
      .UnixSeconds();
}

const char* const kZones[] = {"Asia/Kolkata",    "Europe/Berlin", "Australia/Sydney", "America/New_York",
                              "America/Caracas", "Etc/UTC",       "Slim/Berlin"};

// The C library reads the same files; its answer is the oracle.
class LibcZone {
 public:
  // TZ belongs to the whole process, so two of these must not overlap. The old value is copied
  // first, since setenv may invalidate the pointer getenv returned.
  explicit LibcZone(const std::string& name) {
    const char* saved = std::getenv("TZ");
    saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    // The leading colon makes the C library take the rest as a file to load rather than as a rule
    // string.
    setenv("TZ", (":" + testsupport::Fixture("os/zoneinfo/" + name)).c_str(), 1);
    // localtime_r is not required to look at TZ again, so the change has to be announced here and
    // once more in the destructor.
    tzset();
  }
  // An unset TZ is removed again rather than set to an empty string, which the C library treats
  // differently.
  ~LibcZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would put the old TZ back when it is destroyed, while the original is still in use.
  LibcZone(const LibcZone&) = delete;
  LibcZone& operator=(const LibcZone&) = delete;

  // Static because the answer depends on the TZ in force, not on an object; it is meaningful only
  // while a LibcZone is alive. tm_gmtoff counts seconds east of UTC, as OffsetSeconds does.
  static ZoneState At(std::int64_t unixSeconds) {
    const auto t = static_cast<time_t>(unixSeconds);
    tm local{};
    localtime_r(&t, &local);
    return {local.tm_zone, static_cast<std::int32_t>(local.tm_gmtoff)};
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ZoneInfo, RealZoneFilesAgreeWithTheCLibrary) {
  // A 32-bit time_t ends in 2038; the rule strings take over in 2038 in
  // these files, so there the oracle only covers the transition tables.
  const std::int64_t last = sizeof(time_t) >= 8 ? Utc(2100, 1, 1) : std::numeric_limits<std::int32_t>::max();
  for (const char* name : kZones) {
    const ZoneInfo zone = LoadZone(name);
    // Lives for one pass of the loop, so TZ is restored before the next zone is set.
    const LibcZone oracle(name);
    std::vector<std::int64_t> instants;
    // The uneven step of 13 days, 7 hours and 17 seconds makes the samples drift through weekdays
    // and times of day instead of hitting the same clock time.
    for (std::int64_t t = Utc(1902, 1, 1); t < last; t += 13 * 86400 + 7 * 3600 + 17) {
      instants.push_back(t);
    }
    // Every hour of a year past the tables, and of one within them.
    for (const std::int64_t year : {2023, 2051}) {
      for (std::int64_t t = Utc(year, 1, 1); t < Utc(year + 1, 1, 1) && t < last; t += 3600) {
        instants.push_back(t);
        // The second before the hour is sampled too, so a switch on the hour is checked on both
        // sides.
        instants.push_back(t - 1);
      }
    }
    int mismatches = 0;
    for (const std::int64_t t : instants) {
      const ZoneState want = LibcZone::At(t);
      const ZoneState got = zone.At(t);
      // The counter rises only on a mismatch, and only the first five per zone are reported, so
      // one wrong rule does not flood the output.
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << name << " at " << Time(t, 0, 0).FormatRFC3339() << ": got " << got.Abbreviation << " "
                      << got.OffsetSeconds << ", the C library says " << want.Abbreviation << " " << want.OffsetSeconds;
      }
    }
  }
}

TEST(ZoneInfo, NamedInstants) {
  struct Case {
    std::string zone;
    std::int64_t when;
    ZoneState want;
  };
  // Pairs one second apart pin the exact switch. Berlin goes to summer time on 26 March 2023 at
  // 02:00 CET, which is 01:00 UTC: 00:59:59 is still CET, 01:00:00 is CEST. New York in 2045
  // switches at 02:00 EST, hence 07:00 UTC.
  const Case cases[] = {
      {"Asia/Kolkata", Utc(2025, 12, 14, 9, 23), {"IST", 19800}},
      {"America/Caracas", Utc(2023, 5, 1), {"-04", -14400}},
      {"America/Caracas", Utc(2010, 5, 1), {"-0430", -16200}},
      {"Etc/UTC", Utc(2023, 5, 1), {"UTC", 0}},
      {"Europe/Berlin", Utc(2023, 1, 15), {"CET", 3600}},
      {"Europe/Berlin", Utc(2023, 7, 1), {"CEST", 7200}},
      {"Europe/Berlin", Utc(2023, 3, 26, 0, 59, 59), {"CET", 3600}},
      {"Europe/Berlin", Utc(2023, 3, 26, 1), {"CEST", 7200}},
      {"Europe/Berlin", Utc(2023, 10, 29, 0, 59, 59), {"CEST", 7200}},
      {"Europe/Berlin", Utc(2023, 10, 29, 1), {"CET", 3600}},
      {"Europe/Berlin", Utc(2061, 7, 1), {"CEST", 7200}},
      {"Slim/Berlin", Utc(2025, 3, 30, 0, 59, 59), {"CET", 3600}},
      {"Slim/Berlin", Utc(2025, 3, 30, 1), {"CEST", 7200}},
      {"Slim/Berlin", Utc(1990, 7, 1), {"CET", 3600}},
      {"Slim/Berlin", Utc(1880, 1, 1), {"LMT", 3208}},
      {"Australia/Sydney", Utc(2023, 1, 15), {"AEDT", 39600}},
      {"Australia/Sydney", Utc(2023, 7, 1), {"AEST", 36000}},
      {"Australia/Sydney", Utc(2072, 12, 31, 23), {"AEDT", 39600}},
      {"America/New_York", Utc(2045, 12, 1), {"EST", -18000}},
      {"America/New_York", Utc(2045, 3, 12, 6, 59, 59), {"EST", -18000}},
      {"America/New_York", Utc(2045, 3, 12, 7), {"EDT", -14400}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadZone(c.zone).At(c.when), c.want) << c.zone << " at " << Time(c.when, 0, 0).FormatRFC3339();
  }
}

// Leaves the daylight fields at their defaults, which is what parsing a rule without a daylight
// name must produce. Offsets are seconds east of UTC.
ZoneRule Fixed(std::string name, std::int32_t offset) {
  ZoneRule rule;
  rule.Standard = {std::move(name), offset};
  return rule;
}

ZoneRule Seasonal(ZoneState standard, ZoneState daylight, RuleDate start, RuleDate end) {
  ZoneRule rule;
  rule.Standard = std::move(standard);
  rule.Daylight = std::move(daylight);
  rule.Start = start;
  rule.End = end;
  return rule;
}

// The default time of 7200 is 02:00, the value expected when a rule date has no "/time" part. Day
// 0 is Sunday and week 5 means the last one in the month.
RuleDate MonthWeekDay(int month, int week, int day, std::int32_t time = 7200) {
  return {.DateKind = RuleDate::Kind::MonthWeekDay, .Day = day, .Week = week, .Month = month, .Time = time};
}

TEST(ZoneRule, ReadsRuleStrings) {
  using Kind = RuleDate::Kind;
  struct Case {
    std::string rule;
    ZoneRule want;
  };
  // Rule strings count hours west of UTC, so the sign flips: "IST-5:30" gives 5 * 3600 + 30 * 60 =
  // 19800. Daylight time without an offset is one hour ahead of standard, and "EST5EDT" without
  // dates gets the March and November ones. Times may be negative or exceed a day: "/-1:30" is
  // -5400, "/167" is 601200.
  const std::vector<Case> cases = {
      {"IST-5:30", Fixed("IST", 19800)},
      {"<-03>3", Fixed("-03", -10800)},
      {"<+0545>-5:45", Fixed("+0545", 20700)},
      {"CET-001:5", Fixed("CET", 3900)},
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       Seasonal({"CET", 3600}, {"CEST", 7200}, MonthWeekDay(3, 5, 0), MonthWeekDay(10, 5, 0, 10800))},
      {"EST5EDT", Seasonal({"EST", -18000}, {"EDT", -14400}, MonthWeekDay(3, 2, 0), MonthWeekDay(11, 1, 0))},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
       Seasonal({"+1030", 37800}, {"+11", 39600}, MonthWeekDay(10, 1, 0), MonthWeekDay(4, 1, 0))},
      {"XXX3YYY,J60/-1:30,300/167",
       Seasonal({"XXX", -10800}, {"YYY", -7200}, {.DateKind = Kind::JulianNoLeap, .Day = 60, .Time = -5400},
                {.DateKind = Kind::JulianZero, .Day = 300, .Time = 601200})},
  };
  for (const auto& c : cases) {
    auto [rule, err] = ParseZoneRule(c.rule);
    EXPECT_FALSE(err) << c.rule << ": " << err.Text();
    EXPECT_TRUE(rule == c.want) << c.rule;
  }
  // Several entries sit just past a limit: hour 168 where 167 is accepted, plain day 366, J0, week
  // 6. Others have one digit too many, such as "CET-0001" where "CET-001:5" is read.
  for (const char* bad : {"", "UT", "UTC", "CET-1CEST,M3.5.0", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
                          "CET-1CEST,J0,J100", "CET-25", "CET-1CEST,M3.5.0,M10.5.0/168", "CET-1CEST,M3.5.0,M10.5.0x",
                          "<+05-5", "CET-1:60", "CET-0001", "CET-1:005", "CET-1CEST,M003.5.0,M10.5.0",
                          "CET-1CEST,M3.05.0,M10.5.0", "CET-1CEST,J0060,J100", "CET-1CEST,M3.5.0,366"}) {
    EXPECT_TRUE(ParseZoneRule(bad).err) << bad;
  }
}

TEST(ZoneRule, DaylightPeriods) {
  struct Case {
    std::string rule;
    std::int64_t when;
    std::string want;
  };
  // With offset 0 and the default 02:00 start, 02:00 UTC is the first daylight second. In the
  // all-year rule the end, 25:00 EDT on 31 December, is 05:00 UTC on 1 January, exactly when the
  // next period starts, so no gap remains.
  const Case cases[] = {
      // Day 60 of J counting is 1 March in every year, of plain counting
      // 1 March only in leap years.
      {"AAA0BBB,J60,J300", Utc(2024, 2, 29, 12), "AAA"},
      {"AAA0BBB,J60,J300", Utc(2024, 3, 1, 2), "BBB"},
      {"AAA0BBB,59,300", Utc(2024, 2, 29, 12), "BBB"},
      {"AAA0BBB,59,300", Utc(2023, 2, 28, 12), "AAA"},
      {"AAA0BBB,59,300", Utc(2023, 3, 1, 2), "BBB"},
      // Daylight time all year.
      {"EST5EDT,0/0,J365/25", Utc(2030, 1, 1, 6), "EDT"},
      {"EST5EDT,0/0,J365/25", Utc(2030, 12, 31, 23), "EDT"},
      // South: daylight time spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2030, 1, 1), "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2030, 6, 1), "AEST"},
      // Week 5 is the last Sunday, also in a month with four.
      {"CET-1CEST,M2.5.0,M10.5.0", Utc(2030, 2, 23, 12), "CET"},
      {"CET-1CEST,M2.5.0,M10.5.0", Utc(2030, 2, 24, 12), "CEST"},
  };
  for (const auto& c : cases) {
    auto [rule, err] = ParseZoneRule(c.rule);
    // Fatal, because a rule that failed to parse has nothing worth evaluating.
    ASSERT_FALSE(err) << c.rule;
    EXPECT_EQ(rule.At(c.when).Abbreviation, c.want) << c.rule << " at " << Time(c.when, 0, 0).FormatRFC3339();
  }
}

// A version 1 file: 32-bit transitions and no rule string.
std::string Version1File(const std::vector<std::int32_t>& transitions, const std::vector<std::uint8_t>& typeIndex,
                         const std::vector<std::pair<std::int32_t, std::uint8_t>>& types, const std::string& names) {
  std::string out = "TZif";
  // A zero version byte, which marks version 1, followed by 15 reserved bytes.
  out.append(16, '\0');
  // The format stores numbers with the highest byte first, whatever the host's byte order.
  auto put = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out += static_cast<char>((value >> shift) & 0xFF);
    }
  };
  // The first three counts belong to optional blocks; being zero, those blocks are left out below.
  // The order of the counts is fixed by the format.
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{0}, std::size_t{0}, transitions.size(), types.size(), names.size()}) {
    put(static_cast<std::uint32_t>(count));
  }
  for (const std::int32_t t : transitions) {
    put(static_cast<std::uint32_t>(t));
  }
  // No count of its own is written for these, so typeIndex must be as long as transitions or
  // everything after it shifts.
  for (const std::uint8_t index : typeIndex) {
    out += static_cast<char>(index);
  }
  // Six bytes per type: the offset, a daylight flag of zero, and where the name starts in names.
  for (const auto& [offset, nameAt] : types) {
    put(static_cast<std::uint32_t>(offset));
    out += '\0';
    out += static_cast<char>(nameAt);
  }
  return out + names;
}

TEST(ZoneInfo, VersionOneFiles) {
  // The explicit length keeps the embedded zero bytes; the names start at 0, 4 and 8.
  const std::string names("LMT\0AAA\0BBB\0", 12);
  auto [zone, err] = ZoneInfo::Parse(Version1File({0, 1000}, {1, 2}, {{100, 0}, {3600, 4}, {-7200, 8}}, names));
  ASSERT_FALSE(err) << err.Text();
  // Before the first transition the first type applies; a transition's own second already belongs
  // to the new type, and the last type holds on when no rule follows.
  EXPECT_EQ(zone.At(-1), (ZoneState{"LMT", 100}));
  EXPECT_EQ(zone.At(0), (ZoneState{"AAA", 3600}));
  EXPECT_EQ(zone.At(999), (ZoneState{"AAA", 3600}));
  EXPECT_EQ(zone.At(1000), (ZoneState{"BBB", -7200}));
  EXPECT_EQ(zone.At(1 << 30), (ZoneState{"BBB", -7200}));

  struct Bad {
    std::string name;
    std::string bytes;
  };
  // Each file breaks one thing. Name position 12 equals the length of names, so it is the first
  // position out of range.
  const Bad bad[] = {
      {"type index past the types", Version1File({0}, {3}, {{0, 0}}, names)},
      {"name past the names", Version1File({0}, {0}, {{0, 12}}, names)},
      {"transitions out of order", Version1File({1000, 0}, {0, 0}, {{0, 0}}, names)},
      {"no types", Version1File({}, {}, {}, names)},
      {"not a zone file", "TZif2 but nothing else"},
  };
  for (const auto& b : bad) {
    EXPECT_TRUE(ZoneInfo::Parse(b.bytes).err) << b.name;
  }
}

TEST(ZoneInfo, CutFilesAreRefusedWithoutReadingPastTheirEnd) {
  const std::string berlin = ZoneFile("Europe/Berlin");
  // The file ends with the rule string between two newlines. Searching from size - 2 skips the
  // closing one and finds the opening one, where the tables end.
  const std::size_t dataEnd = berlin.rfind('\n', berlin.size() - 2);
  for (std::size_t size = 0; size < dataEnd; ++size) {
    EXPECT_TRUE(ZoneInfo::Parse(std::string_view(berlin).substr(0, size)).err) << size;
  }
  // The tables stay intact and only the rule string is replaced, so July 2023 must still be
  // answered from them.
  auto [withoutRule, err] = ZoneInfo::Parse(berlin.substr(0, dataEnd) + "\nnot a rule\n");
  EXPECT_FALSE(err) << "a rule that cannot be read leaves the tables in force";
  EXPECT_EQ(withoutRule.At(Utc(2023, 7, 1)), (ZoneState{"CEST", 7200}));
}

TEST(LocalZone, FollowsTheMachinesLinkInsideItsTree) {
  struct Case {
    std::string machine;
    ZoneState want;
  };
  // A missing or unreadable zone falls back to UTC. The absolute link must lead to the fixture's
  // own zone, not to the one of the host running the test.
  const Case cases[] = {
      {"os/machines/debian-kolkata", {"IST", 19800}},  // relative link
      {"os/machines/rhel-caracas", {"-04", -14400}},   // absolute link
      {"os/machines/fedora-utc", {"UTC", 0}},          // a copy of the file
      {"os/machines/unknown-user", {"UTC", 0}},        // none
      {"os/machines/fedora-empty", {"UTC", 0}},        // not a zone file
  };
  for (const auto& c : cases) {
    testsupport::FakeMachine machine(c.machine);
    EXPECT_EQ(LocalZone(*machine.context->Files).At(Utc(2025, 6, 1)), c.want) << c.machine;
  }
}

}  // namespace
}  // namespace plugin::dal::os
