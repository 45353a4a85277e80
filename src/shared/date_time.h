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
HostDateTime ComposeDateTime(std::int32_t year, std::int32_t month, std::int32_t day,
                             std::int32_t hour, std::int32_t minute, std::int32_t second,
                             std::int32_t millisecond);

// Splits `value`, rounded away from zero to the whole second when `millisecond` is -1 on entry,
// else to the millisecond unless `microseconds`, into calendar fields; `millisecond` receives the
// sub-second part (in microseconds when `microseconds`). Every int64 value gives a valid date of
// the proleptic Gregorian calendar, years before 0 included; rounding saturates at the int64
// limits.
void SplitDateTime(HostDateTime value, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                   std::int32_t& hour, std::int32_t& minute, std::int32_t& second,
                   std::int32_t& millisecond, bool microseconds);

// The second a chart's position shows for `time`: rounded to the nearest millisecond, then cut
// to the whole second, so 10:29:59.9996 shows 10:30:00 and 10:29:59.9994 shows 10:29:59.
DateTimeFields PositionFields(HostDateTime time);
