#pragma once

#include <cstdint>

#include "protocol/date_time_fields.h"

// The host's date-time: microseconds since 1899-12-30 00:00:00, no time zone. The whole-day count
// is the value truncated toward zero; the time of day is |value| mod one day, so before the epoch
// it counts away from zero: 1899-12-29 06:00 is -(1 day + 6 h).
using HostDateTime = std::int64_t;

inline constexpr HostDateTime kMicrosecondsPerDay = 86'400'000'000;

// The value of the given calendar fields, or 0 when the year is outside [-9999, 9999], the month
// outside [1, 12] or the day outside that month. Hour, minute, second and millisecond are not
// range-checked and carry across days; before the epoch they count backwards in calendar time.
// Negative years compose with truncated quotients and do not split back to themselves.
HostDateTime ComposeDateTime(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                             std::int32_t minute, std::int32_t second, std::int32_t millisecond);

// Splits `value`, rounded away from zero to the whole second when `millisecond` is -1 on entry,
// else to the millisecond unless `microseconds`, into calendar fields; `millisecond` receives the
// sub-second part (in microseconds when `microseconds`). Every int64 value gives a valid date of
// the proleptic Gregorian calendar, years before 0 included; rounding saturates at the int64
// limits.
void SplitDateTime(HostDateTime value, std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                   std::int32_t& minute, std::int32_t& second, std::int32_t& millisecond, bool microseconds);

struct CivilDate {
  std::int32_t year;
  std::int32_t month;  // [1, 12]
  std::int32_t day;    // [1, length of the month]
};

// The proleptic Gregorian date of an absolute day number (days since 0000-01-01, so day -1 is
// -0001-12-31), for every day number from INT32_MIN + 146156 up: all that int64 values reach.
// Howard Hinnant's civil_from_days, counted in eras of 400 years that begin on March 1, so that
// a leap day is an era year's last day.
constexpr CivilDate DateFromAbsoluteDay(std::int32_t absolute_day) {
  const std::int32_t z = absolute_day - 60;  // days since 0000-03-01
  // Floored, so a day before the first era lands in a negative era at a non-negative offset.
  const std::int32_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int32_t day_of_era = z - era * 146'097;  // [0, 146096]
  const std::int32_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;                 // [0, 399]
  const std::int32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);  // [0, 365]
  const std::int32_t march_month = (5 * day_of_year + 2) / 153;                     // [0, 11], 0 is March
  const std::int32_t day = day_of_year - (153 * march_month + 2) / 5 + 1;           // [1, 31]
  const std::int32_t month = march_month < 10 ? march_month + 3 : march_month - 9;  // [1, 12]
  return CivilDate{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The second a chart's position shows for `time`: rounded to the nearest millisecond, then cut
// to the whole second, so 10:29:59.9996 shows 10:30:00 and 10:29:59.9994 shows 10:29:59.
DateTimeFields PositionFields(HostDateTime time);
