#pragma once

// Reads a date text laid out field by field: the caller chains the pieces
// of its layout in order. The first piece that does not fit is remembered,
// with the text left at that point, and every later piece does nothing;
// Instant() then says what did not fit, or checks the date against the
// calendar.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/exception/Error.h"
#include "common/text/Lexer.h"
#include "common/timeutil/Time.h"

namespace plugin {

class DateReader {
 public:
  struct Options {
    // A blank in a literal stands for a run of one or more blanks, so that
    // a day printed with a leading blank (" 3") fits.
    bool blankRuns = false;
    // Weekday and month names in any case ("mon OCT").
    bool namesInAnyCase = false;
  };
  enum class ZoneForm {
    Compact,  // +hhmm, two digits each, taken as written
    Colon,    // +hh:mm, at most 23:59
  };

  explicit DateReader(std::string_view text);
  DateReader(std::string_view text, Options options);

  DateReader& Literal(std::string_view expected);
  // One of `chars`.
  DateReader& OneOf(std::string_view chars);
  // Consumes `text` when it comes next; says whether it did.
  bool Skip(std::string_view text);

  // Three-letter English names.
  DateReader& Weekday();
  DateReader& Month();

  DateReader& Year();         // four digits
  DateReader& MonthNumber();  // two digits
  DateReader& Day(std::size_t minDigits);
  DateReader& Hour(std::size_t minDigits);
  DateReader& Minute();  // two digits
  DateReader& Second();  // two digits
  // hh:mm:ss, the hour in `hourMinDigits` to two digits.
  DateReader& Clock(std::size_t hourMinDigits);
  // The fraction of the second: exactly nine digits, exactly three, or one
  // or more of which those past the ninth are dropped.
  DateReader& Nanoseconds();
  DateReader& Milliseconds();
  DateReader& Fraction();
  // AM or PM after a clock of 12 hours.
  DateReader& Meridiem();

  DateReader& NumericZone(ZoneForm form);
  // The zone of a text that names none.
  DateReader& InZone(std::int32_t offsetSeconds);

  // The instant, shown in the zone read, when the whole text fitted and
  // names a real date and time of day.
  [[nodiscard]] Result<Time> Instant();

 private:
  [[nodiscard]] bool ok() const { return failed_.empty(); }
  DateReader& fail(std::string what);
  template <class T>
  DateReader& number(T& value, std::size_t minDigits, std::size_t maxDigits, std::string_view what);
  DateReader& fraction(std::size_t minDigits, std::size_t maxDigits, std::string_view what);
  template <std::size_t N>
  std::optional<int> name(const std::array<std::string_view, N>& names);

  std::string_view text_;
  text::Lexer in_;
  Options options_;
  CivilTime civil_;
  std::int32_t offset_ = 0;
  std::string failed_;
  std::string_view failedAt_;
};

}  // namespace plugin
