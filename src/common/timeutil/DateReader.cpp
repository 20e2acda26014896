/*
 * Turns a date text into a Time by moving a lexer over it one field at a time. A step that reads
 * text first looks at the shared failure state, then consumes its piece and stores it in the civil
 * fields or the zone offset. The first mismatch stops all later reading, so a chain needs no
 * checks between its calls. Steps must be called in the order of the text, with Instant last,
 * since that is where leftover text and impossible dates are caught.
 */
#include "common/timeutil/DateReader.h"

#include <utility>

#include "common/format/Formatter.h"
#include "common/text/Text.h"
#include "common/timeutil/Calendar.h"

namespace plugin {

namespace {

constexpr std::size_t kNameSize = 3;
constexpr std::size_t kNanosecondDigits = 9;

bool IsBlank(char c) {
  return c == ' ';
}

}  // namespace

DateReader::DateReader(std::string_view text) : DateReader(text, Options{}) {}

// text_ is a view, so the caller's text must stay alive until Instant has built its result or its
// message.
DateReader::DateReader(std::string_view text, Options options) : text_(text), in_(text), options_(options) {}

// Keeps only the first failure, with the text left at that point. ok() takes an empty failed_ for
// success, so `what` must not be empty.
DateReader& DateReader::fail(std::string what) {
  if (ok()) {
    failed_ = std::move(what);
    failedAt_ = in_.Remaining();
  }
  return *this;
}

// T follows the field: 64 bits for the year, int for the others. On a mismatch the field keeps its
// old value, and `what` becomes the "expected" part of Instant's message.
template <class T>
DateReader& DateReader::number(T& value, std::size_t minDigits, std::size_t maxDigits, std::string_view what) {
  if (!ok()) {
    return *this;
  }
  if (const auto read = in_.ConsumeDecimal<T>({.minDigits = minDigits, .maxDigits = maxDigits})) {
    value = *read;
  } else {
    fail(std::string(what));
  }
  return *this;
}

DateReader& DateReader::fraction(std::size_t minDigits, std::size_t maxDigits, std::string_view what) {
  if (!ok()) {
    return *this;
  }
  const std::size_t start = in_.Position();
  if (!number(civil_.nanosecond, minDigits, maxDigits, what).ok()) {
    return *this;
  }
  // Scales by the digits consumed, leading zeros included: "5" is one digit, so eight
  // multiplications give 500000000, while "05" gives 50000000.
  for (std::size_t digits = in_.Position() - start; digits < kNanosecondDigits; ++digits) {
    civil_.nanosecond *= 10;
  }
  return *this;
}

// The index of the three-letter name that comes next.
template <std::size_t N>
std::optional<int> DateReader::name(const std::array<std::string_view, N>& names) {
  // Near the end of the text this slice is shorter than three characters and so equals no name.
  const std::string_view next = in_.Remaining().substr(0, kNameSize);
  for (std::size_t i = 0; i < N; ++i) {
    if (options_.namesInAnyCase ? text::EqualsIgnoreCase(next, names[i]) : next == names[i]) {
      in_.Ignore(kNameSize);
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

DateReader& DateReader::Literal(std::string_view expected) {
  if (!options_.blankRuns) {
    if (ok() && !in_.ConsumeSpecific(expected)) {
      fail(Sprintf("%q", expected));
    }
    return *this;
  }
  // Walks the literal and the text side by side. A run of blanks in the literal needs at least one
  // blank in the text and takes all that follow, so " " also fits the two blanks before a
  // one-digit day. Other characters must match one for one.
  text::Lexer want(expected);
  while (ok() && !want.IsEof()) {
    if (want.ConsumeSpecific(' ')) {
      want.IgnoreWhile(IsBlank);
      if (in_.ConsumeWhile(IsBlank).empty()) {
        fail("blank");
      }
    } else if (!in_.ConsumeSpecific(want.Peek())) {
      fail(Sprintf("%q", expected));
    } else {
      want.Ignore();
    }
  }
  return *this;
}

DateReader& DateReader::OneOf(std::string_view chars) {
  if (!ok()) {
    return *this;
  }
  // The end is tested first because no character is left to peek at there.
  if (in_.IsEof() || chars.find(in_.Peek()) == std::string_view::npos) {
    return fail(Sprintf("one of %q", chars));
  }
  in_.Ignore();
  return *this;
}

// A mismatch is not recorded as a failure, which suits optional parts. The result is also false
// once the reader has failed, whatever text comes next.
bool DateReader::Skip(std::string_view text) {
  return ok() && in_.ConsumeSpecific(text);
}

// The name must be a known one, but its index is dropped: it is neither stored nor compared with
// the date.
DateReader& DateReader::Weekday() {
  if (ok() && !name(kWeekdayNames)) {
    fail("weekday name");
  }
  return *this;
}

DateReader& DateReader::Month() {
  if (!ok()) {
    return *this;
  }
  if (auto month = name(kMonthNames)) {
    // The table counts from 0 and months from 1: "Oct" is at index 9 and becomes 10.
    civil_.month = *month + 1;
  } else {
    fail("month name");
  }
  return *this;
}

DateReader& DateReader::Year() {
  return number(civil_.year, 4, 4, "year");
}

DateReader& DateReader::MonthNumber() {
  return number(civil_.month, 2, 2, "month");
}

DateReader& DateReader::Day(std::size_t minDigits) {
  return number(civil_.day, minDigits, 2, "day");
}

DateReader& DateReader::Hour(std::size_t minDigits) {
  return number(civil_.hour, minDigits, 2, "hour");
}

DateReader& DateReader::Minute() {
  return number(civil_.minute, 2, 2, "minute");
}

DateReader& DateReader::Second() {
  return number(civil_.second, 2, 2, "second");
}

DateReader& DateReader::Clock(std::size_t hourMinDigits) {
  return Hour(hourMinDigits).Literal(":").Minute().Literal(":").Second();
}

DateReader& DateReader::Nanoseconds() {
  return fraction(kNanosecondDigits, kNanosecondDigits, "fraction of nine digits");
}

DateReader& DateReader::Milliseconds() {
  return fraction(3, 3, "fraction of three digits");
}

// Keeps up to nine digits and skips the rest without rounding: 1234567899 is stored as 123456789
// nanoseconds.
DateReader& DateReader::Fraction() {
  fraction(1, kNanosecondDigits, "fraction");
  if (ok()) {
    in_.IgnoreWhile(text::IsAsciiDigit);
  }
  return *this;
}

// Rewrites the hour already read, so it must come after the clock: 12 AM becomes 0, 12 PM stays 12
// and 1 PM becomes 13.
DateReader& DateReader::Meridiem() {
  if (!ok()) {
    return *this;
  }
  if (civil_.hour > 12) {
    return fail("hour of 12");
  }
  if (in_.ConsumeSpecific("PM")) {
    civil_.hour = civil_.hour < 12 ? civil_.hour + 12 : civil_.hour;
  } else if (in_.ConsumeSpecific("AM")) {
    civil_.hour = civil_.hour == 12 ? 0 : civil_.hour;
  } else {
    fail("AM or PM");
  }
  return *this;
}

DateReader& DateReader::NumericZone(ZoneForm form) {
  if (!ok()) {
    return *this;
  }
  int sign = 0;
  if (in_.ConsumeSpecific('+')) {
    sign = 1;
  } else if (in_.ConsumeSpecific('-')) {
    sign = -1;
  }
  // The colon form is a real offset; the compact one is taken as written.
  const bool colon = form == ZoneForm::Colon;
  if (sign == 0) {
    return fail("numeric zone");
  }
  const auto hours = in_.ConsumeDecimal<int>({.minDigits = 2, .maxDigits = 2, .max = colon ? 23 : 99});
  if (!hours || (colon && !in_.ConsumeSpecific(':'))) {
    return fail("numeric zone");
  }
  const auto minutes = in_.ConsumeDecimal<int>({.minDigits = 2, .maxDigits = 2, .max = colon ? 59 : 99});
  if (!minutes) {
    return fail("numeric zone");
  }
  // The sign covers hours and minutes together: -0330 gives -(3 * 3600 + 30 * 60) = -12600.
  offset_ = sign * (*hours * 3600 + *minutes * 60);
  return *this;
}

// Sets the offset even after a failure, since Instant does not use it then. If NumericZone is
// called too, the later call wins.
DateReader& DateReader::InZone(std::int32_t offsetSeconds) {
  offset_ = offsetSeconds;
  return *this;
}

Result<Time> DateReader::Instant() {
  if (ok() && !in_.IsEof()) {
    fail("end of the text");
  }
  if (!ok()) {
    return {{}, Errorf("parsing time %q: expected %s at %q", text_, failed_, failedAt_)};
  }
  // Two digits can hold values up to 99 and FromCivil checks nothing, so the limits are enforced
  // here. A leap second, written as 60, is refused.
  if (!IsValidDate(civil_.year, civil_.month, civil_.day) || civil_.hour > 23 || civil_.minute > 59 ||
      civil_.second > 59) {
    return {{}, Errorf("parsing time %q: a value is out of range", text_)};
  }
  return {Time::FromCivil(civil_, offset_), nullptr};
}

}  // namespace plugin
