#pragma once

#include <compare>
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

  // In calendar order, field by field from the year down, for fields that make a date.
  auto operator<=>(const DateTimeFields&) const = default;
};

// The calendar's rules, the one home of both: the proleptic Gregorian calendar over every integer
// year, so 0, -4 and -400 are leap years and -100 and 1900 are not.
constexpr bool IsLeapYear(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The days of `month` (1..12) in `year`: 28 to 31.
constexpr std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
  constexpr std::int32_t kCommonYear[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kCommonYear[month - 1];
}

static_assert(IsLeapYear(2000) && IsLeapYear(0) && IsLeapYear(-4) && !IsLeapYear(1900) && !IsLeapYear(-100));
static_assert(DaysInMonth(2024, 2) == 29 && DaysInMonth(1900, 2) == 28 && DaysInMonth(2000, 2) == 29 &&
              DaysInMonth(-4, 2) == 29);
static_assert(DaysInMonth(2023, 4) == 30 && DaysInMonth(2023, 12) == 31);

// Whether the fields name a second that exists in the proleptic Gregorian calendar, with every
// field in its usual range (hour 0..23, minute and second 0..59).
bool IsCalendarDateTime(const DateTimeFields& fields);
