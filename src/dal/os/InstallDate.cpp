#include "dal/os/InstallDate.h"

#include <array>

#include "common/format/Formatter.h"
#include "common/text/Lexer.h"
#include "common/text/Text.h"

namespace plugin::dal::os {

namespace {

constexpr std::string_view kCreatedMarker = "created:";
constexpr std::string_view kMarkerEnd = "M ";

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLeap(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads a date text piece by piece. The first piece that does not fit is
// remembered, with the text left at that point, for the error.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text), in_(text) {}

  // A blank in the form stands for a run of one or more blanks in the text,
  // so that a day printed with a leading blank (" 3") fits.
  DateReader& Literal(std::string_view expected) {
    text::Lexer want(expected);
    while (ok() && !want.IsEof()) {
      if (want.ConsumeSpecific(' ')) {
        (void)want.ConsumeWhile([](char c) { return c == ' '; });
        if (in_.ConsumeWhile([](char c) { return c == ' '; }).empty()) {
          fail("blank");
        }
      } else if (!in_.ConsumeSpecific(want.Peek())) {
        fail(Sprintf("%q", expected));
      } else {
        (void)want.Consume();
      }
    }
    return *this;
  }
  DateReader& Weekday() {
    if (ok() && !name(kWeekdays)) {
      fail("weekday name");
    }
    return *this;
  }
  DateReader& Month() {
    if (ok()) {
      if (auto month = name(kMonths)) {
        civil_.month = *month + 1;
      } else {
        fail("month name");
      }
    }
    return *this;
  }
  DateReader& Year() { return number(civil_.year, 4, 4, "year"); }
  DateReader& MonthNumber() { return number(civil_.month, 2, 2, "month"); }
  DateReader& Day(std::size_t minDigits) { return number(civil_.day, minDigits, 2, "day"); }
  // hh:mm:ss, the hour in one or two digits.
  DateReader& Clock() {
    number(civil_.hour, 1, 2, "hour").Literal(":").number(civil_.minute, 2, 2, "minute");
    return Literal(":").number(civil_.second, 2, 2, "second");
  }
  DateReader& Nanoseconds() { return number(civil_.nanosecond, 9, 9, "fraction of nine digits"); }
  // AM or PM after a clock of 12 hours.
  DateReader& Meridiem() {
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
  // +hhmm or -hhmm.
  DateReader& NumericZone() {
    if (!ok()) {
      return *this;
    }
    int sign = 0;
    if (in_.ConsumeSpecific('+')) {
      sign = 1;
    } else if (in_.ConsumeSpecific('-')) {
      sign = -1;
    }
    int hours = 0;
    int minutes = 0;
    if (sign == 0 || !digits(2, 2, hours) || !digits(2, 2, minutes)) {
      return fail("numeric zone");
    }
    offset_ = sign * (hours * 3600 + minutes * 60);
    return *this;
  }
  DateReader& InZone(std::int32_t offsetSeconds) {
    offset_ = offsetSeconds;
    return *this;
  }

  // The instant in UTC, when the whole text fitted and names a real date.
  [[nodiscard]] Result<Time> Instant() {
    if (ok() && !in_.IsEof()) {
      fail("end of the text");
    }
    if (!ok()) {
      return {{}, Errorf("parsing time %q: expected %s at %q", text_, failed_, failedAt_)};
    }
    if (civil_.month < 1 || civil_.month > 12 || civil_.day < 1 ||
        civil_.day > DaysInMonth(civil_.year, civil_.month) || civil_.hour > 23 || civil_.minute > 59 ||
        civil_.second > 59) {
      return {{}, Errorf("parsing time %q: a value is out of range", text_)};
    }
    return {Time::FromCivil(civil_, offset_).UTC(), nullptr};
  }

 private:
  [[nodiscard]] bool ok() const { return failed_.empty(); }

  DateReader& fail(std::string what) {
    if (ok()) {
      failed_ = std::move(what);
      failedAt_ = in_.Remaining();
    }
    return *this;
  }

  template <class T>
  bool digits(std::size_t minDigits, std::size_t maxDigits, T& value) {
    const std::string_view window = in_.Remaining().substr(0, maxDigits);
    std::size_t count = 0;
    while (count < window.size() && IsDigit(window[count])) {
      ++count;
    }
    if (count < minDigits) {
      return false;
    }
    value = text::ParseInt<T>(in_.Consume(count)).value_or(0);
    return true;
  }

  template <class T>
  DateReader& number(T& value, std::size_t minDigits, std::size_t maxDigits, std::string_view what) {
    if (ok() && !digits(minDigits, maxDigits, value)) {
      fail(std::string(what));
    }
    return *this;
  }

  // The index of the three-letter name that comes next, in any case.
  template <std::size_t N>
  std::optional<int> name(const std::array<std::string_view, N>& names) {
    const std::string_view next = in_.Remaining().substr(0, 3);
    for (std::size_t i = 0; i < N; ++i) {
      if (text::EqualsIgnoreCase(next, names[i])) {
        (void)in_.Consume(3);
        return static_cast<int>(i);
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  text::Lexer in_;
  CivilTime civil_;
  std::int32_t offset_ = 0;
  std::string failed_;
  std::string_view failedAt_;
};

}  // namespace

Result<Time> ParseCreatedTime(std::string_view output, std::int32_t offsetSeconds) {
  const std::size_t at = output.find(kCreatedMarker);
  if (at == std::string_view::npos) {
    return {{}, Errorf("no %q in %q", kCreatedMarker, output)};
  }
  std::string_view created = output.substr(at + kCreatedMarker.size());
  created = text::TrimSpace(created.substr(0, created.find(kCreatedMarker)));
  return DateReader(created)
      .Weekday()
      .Literal(" ")
      .Month()
      .Literal(" ")
      .Day(1)
      .Literal(" ")
      .Clock()
      .Literal(" ")
      .Year()
      .InZone(offsetSeconds)
      .Instant();
}

Result<Time> ParseRpmInstallTime(std::string_view text, std::int32_t offsetSeconds) {
  const std::size_t marker = text.find(kMarkerEnd);
  if (marker == std::string_view::npos && text.size() <= 3) {
    return {{}, Errorf("parsing time %q: too short for an install time", text)};
  }
  DateReader reader(text);
  reader.Weekday().Literal(" ").Day(1).Literal(" ").Month().Literal(" ").Year().Literal(" ").Clock();
  std::string ending = " ";
  if (marker != std::string_view::npos) {
    const std::string_view zone = text.substr(marker + kMarkerEnd.size());
    reader.Literal(" ").Meridiem();
    ending += zone.substr(0, zone.find(kMarkerEnd));
  } else {
    ending += text.substr(text.size() - 3);
  }
  return reader.Literal(ending).InZone(offsetSeconds).Instant();
}

Result<Time> ParseBirthTime(std::string_view text) {
  return DateReader(text)
      .Year()
      .Literal("-")
      .MonthNumber()
      .Literal("-")
      .Day(2)
      .Literal(" ")
      .Clock()
      .Literal(".")
      .Nanoseconds()
      .Literal(" ")
      .NumericZone()
      .Instant();
}

}  // namespace plugin::dal::os
