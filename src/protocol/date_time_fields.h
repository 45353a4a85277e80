#pragma once

#include <cstdint>

// Year, month, day, hour, minute and second as the wire carries them: in a "goto" target and in
// the position of a status text. Nothing here says whether they make a date.
struct DateTimeFields {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;

  bool operator==(const DateTimeFields&) const = default;
};

// Whether the fields name a second that exists in the proleptic Gregorian calendar, with every
// field in its usual range (hour 0..23, minute and second 0..59).
bool IsCalendarDateTime(const DateTimeFields& fields);
