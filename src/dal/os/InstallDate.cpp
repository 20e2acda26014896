/*
 * Turns three printed date layouts into instants through chains of DateReader calls: each call
 * takes the next piece of the text, and Instant ends the chain with a time or an error. Two of the
 * layouts carry no numeric offset, so the caller supplies one through InZone; the birth time
 * brings its own. Successful and failed reads alike leave through InUtc.
 */
#include "dal/os/InstallDate.h"

#include "common/format/Formatter.h"
#include "common/text/Text.h"
#include "common/timeutil/DateReader.h"

namespace plugin::dal::os {

namespace {

constexpr std::string_view kCreatedMarker = "created:";
constexpr std::string_view kMarkerEnd = "M ";

// The commands print their dates for people: blanks pad the day, names
// come in any case.
constexpr DateReader::Options kAsPrinted{.blankRuns = true, .namesInAnyCase = true};

// The readers answer in UTC whatever zone the text was read in.
Result<Time> InUtc(Result<Time> read) {
  // A failed read is converted too; its error travels on unchanged.
  read.value = read.value.UTC();
  return read;
}

}  // namespace

Result<Time> ParseCreatedTime(std::string_view output, std::int32_t offsetSeconds) {
  const std::size_t at = output.find(kCreatedMarker);
  if (at == std::string_view::npos) {
    return {{}, Errorf("no %q in %q", kCreatedMarker, output)};
  }
  std::string_view created = output.substr(at + kCreatedMarker.size());
  // With no second marker find gives npos, and substr keeps everything to the end. Trimming drops
  // the padding after the colon, so the reader starts at the weekday.
  created = text::TrimSpace(created.substr(0, created.find(kCreatedMarker)));
  return InUtc(DateReader(created, kAsPrinted)
                   .Weekday()
                   .Literal(" ")
                   .Month()
                   .Literal(" ")
                   .Day(1)
                   .Literal(" ")
                   .Clock(1)
                   .Literal(" ")
                   .Year()
                   .InZone(offsetSeconds)
                   .Instant());
}

Result<Time> ParseRpmInstallTime(std::string_view text, std::int32_t offsetSeconds) {
  const std::size_t marker = text.find(kMarkerEnd);
  // Without a marker the last three characters are cut off further down, where size() - 3 would
  // wrap for a shorter text.
  if (marker == std::string_view::npos && text.size() <= 3) {
    return {{}, Errorf("parsing time %q: too short for an install time", text)};
  }
  DateReader reader(text, kAsPrinted);
  reader.Weekday().Literal(" ").Day(1).Literal(" ").Month().Literal(" ").Year().Literal(" ").Clock(1);
  // The text's own tail becomes the literal it is matched against, so any zone fits. In "10:15:42
  // AM UTC" the marker is the "M " of AM, the zone is UTC and the ending " UTC".
  std::string ending = " ";
  if (marker != std::string_view::npos) {
    const std::string_view zone = text.substr(marker + kMarkerEnd.size());
    reader.Literal(" ").Meridiem();
    ending += zone.substr(0, zone.find(kMarkerEnd));
  } else {
    ending += text.substr(text.size() - 3);
  }
  return InUtc(reader.Literal(ending).InZone(offsetSeconds).Instant());
}

Result<Time> ParseBirthTime(std::string_view text) {
  return InUtc(DateReader(text, kAsPrinted)
                   .Year()
                   .Literal("-")
                   .MonthNumber()
                   .Literal("-")
                   .Day(2)
                   .Literal(" ")
                   .Clock(1)
                   .Literal(".")
                   .Nanoseconds()
                   .Literal(" ")
                   .NumericZone(DateReader::ZoneForm::Compact)
                   .Instant());
}

}  // namespace plugin::dal::os
