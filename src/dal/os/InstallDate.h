#pragma once

// Readers of the three texts the operating system's install date comes
// from. Each gives the instant in UTC or an error naming what did not fit.

#include <cstdint>
#include <string_view>

#include "common/exception/Error.h"
#include "common/timeutil/Time.h"

namespace plugin::dal::os {

// The file system's creation time as tune2fs lists it: the text after the
// first "created:" (up to any further one), in the form
// Mon Oct  3 10:15:42 2023, read as a local time of `offsetSeconds`.
[[nodiscard]] Result<Time> ParseCreatedTime(std::string_view output, std::int32_t offsetSeconds);

// The install time rpm prints for a package: Tue 03 Oct 2023 10:15:42 AM UTC
// (what follows the AM/PM marker is taken as it stands), or without the
// marker, Tue 03 Oct 2023 10:15:42 UTC, where only the last three
// characters are taken as they stand. Read as a local time of
// `offsetSeconds`: a zone abbreviation is not interpreted.
[[nodiscard]] Result<Time> ParseRpmInstallTime(std::string_view text, std::int32_t offsetSeconds);

// A birth time as stat prints it: 2023-10-03 10:15:42.123456789 +0000, with
// its own offset. "-" (unknown) is an error.
[[nodiscard]] Result<Time> ParseBirthTime(std::string_view text);

}  // namespace plugin::dal::os
