#pragma once

// A UTC instant from its civil fields, for the expectations of the OS tests.

#include <cstdint>

#include "common/timeutil/Time.h"

namespace plugin::dal::os::testing {

inline Time Utc(std::int64_t year, int month, int day, int hour, int minute, int second, int nanosecond = 0) {
  return Time::FromCivil({.year = year,
                          .month = month,
                          .day = day,
                          .hour = hour,
                          .minute = minute,
                          .second = second,
                          .nanosecond = nanosecond},
                         0);
}

}  // namespace plugin::dal::os::testing
