#include "shared/date_time.h"

#include <limits>

namespace {

// Days of months 1..m in a common year; entry 12 is the year's length. Leap days are added beside.
constexpr std::int32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Absolute day number (days since 0000-01-01) of 1899-12-30.
constexpr std::int32_t kEpochDayNumber = 693'959;

constexpr std::int32_t kDaysPer400Years = 146'097;

constexpr std::int32_t kMaxComposedYear = 9'999;

constexpr HostDateTime kMicrosecondsPerHour = 3'600'000'000;
constexpr HostDateTime kMicrosecondsPerMinute = 60'000'000;
constexpr HostDateTime kMicrosecondsPerSecond = 1'000'000;
constexpr HostDateTime kMicrosecondsPerMillisecond = 1'000;
constexpr HostDateTime kHalfSecond = 500'000;
constexpr HostDateTime kHalfMillisecond = 500;

constexpr HostDateTime kMinValue = std::numeric_limits<HostDateTime>::min();
constexpr HostDateTime kMaxValue = std::numeric_limits<HostDateTime>::max();

// Day number of a date whose month and day are valid; the absolute day number for years 0..9999.
// Quotients truncate toward zero, so negative years are off by the leap days the truncation
// misses. Never decreases as the date advances.
constexpr std::int32_t DayNumber(std::int32_t year, std::int32_t month, std::int32_t day) {
  const std::int32_t leap_correction = month <= 2 && IsLeapYear(year) ? 1 : 0;  // [0, 1]
  return 365 * year + year / 4 - year / 100 + year / 400 + kDaysBeforeMonth[month - 1] + day -
         leap_correction;  // [-3652058, 3652424] for years [-9999, 9999]
}

constexpr bool IsDate(CivilDate date, std::int32_t year, std::int32_t month, std::int32_t day) {
  return date.year == year && date.month == month && date.day == day;
}

static_assert(DayNumber(0, 1, 1) == 0);
static_assert(DayNumber(1, 1, 1) == 366);
static_assert(DayNumber(1899, 12, 30) == kEpochDayNumber);
static_assert(DayNumber(1970, 1, 1) - kEpochDayNumber == 25'569);
static_assert(DayNumber(-1, 12, 31) == DayNumber(0, 1, 1));
static_assert(IsDate(DateFromAbsoluteDay(kEpochDayNumber), 1899, 12, 30));
static_assert(IsDate(DateFromAbsoluteDay(kEpochDayNumber + 25'569), 1970, 1, 1));
static_assert(IsDate(DateFromAbsoluteDay(0), 0, 1, 1));
static_assert(IsDate(DateFromAbsoluteDay(59), 0, 2, 29));
static_assert(IsDate(DateFromAbsoluteDay(-1), -1, 12, 31));
static_assert(IsDate(DateFromAbsoluteDay(-kDaysPer400Years), -400, 1, 1));

// The absolute day number of every int64 value, and DateFromAbsoluteDay's shift of it to March
// and its floored shift, fit in 32 bits.
static_assert(kMinValue / kMicrosecondsPerDay + kEpochDayNumber - 60 - (kDaysPer400Years - 1) >=
              std::numeric_limits<std::int32_t>::min());
static_assert(kMaxValue / kMicrosecondsPerDay + kEpochDayNumber <= std::numeric_limits<std::int32_t>::max());

// ComposeDateTime cannot overflow: the largest time of day that four int32 fields make, in
// microseconds, fits beside the whole-day count of either end of the accepted years.
constexpr std::int64_t kInt32Magnitude = std::int64_t{1} << 31;
constexpr std::int64_t kMaxTimeOfDayMilliseconds =
    ((kInt32Magnitude * 60 + kInt32Magnitude) * 60 + kInt32Magnitude) * 1000 + kInt32Magnitude;
constexpr HostDateTime kMinComposedWholeDays = DayNumber(-kMaxComposedYear, 1, 1) - kEpochDayNumber;
constexpr HostDateTime kMaxComposedWholeDays = DayNumber(kMaxComposedYear, 12, 31) - kEpochDayNumber;
static_assert(kMaxTimeOfDayMilliseconds * kMicrosecondsPerMillisecond <=
              kMaxValue - kMaxComposedWholeDays * kMicrosecondsPerDay);
static_assert(-kMaxTimeOfDayMilliseconds * kMicrosecondsPerMillisecond >=
              kMinValue - kMinComposedWholeDays * kMicrosecondsPerDay);

}  // namespace

HostDateTime ComposeDateTime(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                             std::int32_t minute, std::int32_t second, std::int32_t millisecond) {
  if (year < -kMaxComposedYear || year > kMaxComposedYear) return 0;
  if (month < 1 || month > 12) return 0;
  if (day < 1 || day > DaysInMonth(year, month)) return 0;

  const std::int32_t whole_days = DayNumber(year, month, day) - kEpochDayNumber;  // [-4346017, 2958465]
  const std::int64_t time_of_day_ms = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 +
                                      millisecond;  // [-kMaxTimeOfDayMilliseconds, kMaxTimeOfDayMilliseconds]
  const HostDateTime day_start = HostDateTime{whole_days} * kMicrosecondsPerDay;
  const HostDateTime time_of_day = time_of_day_ms * kMicrosecondsPerMillisecond;
  // The time of day counts away from zero, as it does in SplitDateTime.
  return whole_days >= 0 ? day_start + time_of_day : day_start - time_of_day;
}

void SplitDateTime(HostDateTime value, std::int32_t& year, std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                   std::int32_t& minute, std::int32_t& second, std::int32_t& millisecond, bool microseconds) {
  year = 0;
  month = 0;
  day = 0;
  hour = 0;
  minute = 0;
  second = 0;

  if (value != 0) {
    const HostDateTime half_unit = millisecond == -1 ? kHalfSecond
                                   : microseconds    ? 0
                                                     : kHalfMillisecond;  // [0, 500000]
    // Away from zero, stopping at the int64 limits.
    if (value > 0) {
      value = value > kMaxValue - half_unit ? kMaxValue : value + half_unit;
    } else {
      value = value < kMinValue + half_unit ? kMinValue : value - half_unit;
    }
  }
  millisecond = 0;

  const HostDateTime whole_days = value / kMicrosecondsPerDay;   // [-106751991, 106751991]
  const HostDateTime signed_time = value % kMicrosecondsPerDay;  // sign of value; |.| < one day
  // Negated only after the remainder: -INT64_MIN does not exist.
  const HostDateTime time_of_day = signed_time < 0 ? -signed_time : signed_time;              // [0, 1 day)
  const std::int32_t absolute_day = static_cast<std::int32_t>(whole_days + kEpochDayNumber);  // [-106058032, 107445950]

  const CivilDate date = DateFromAbsoluteDay(absolute_day);
  year = date.year;
  month = date.month;
  day = date.day;

  const HostDateTime sub_second = time_of_day % kMicrosecondsPerSecond;                               // [0, 999999]
  hour = static_cast<std::int32_t>(time_of_day / kMicrosecondsPerHour);                               // [0, 23]
  minute = static_cast<std::int32_t>(time_of_day % kMicrosecondsPerHour / kMicrosecondsPerMinute);    // [0, 59]
  second = static_cast<std::int32_t>(time_of_day % kMicrosecondsPerMinute / kMicrosecondsPerSecond);  // [0, 59]
  millisecond =
      static_cast<std::int32_t>(microseconds ? sub_second : sub_second / kMicrosecondsPerMillisecond);  // [0, 999999]
}

DateTimeFields PositionFields(HostDateTime time) {
  DateTimeFields shown;
  std::int32_t millisecond = 0;
  SplitDateTime(time, shown.year, shown.month, shown.day, shown.hour, shown.minute, shown.second, millisecond, false);
  return shown;
}
