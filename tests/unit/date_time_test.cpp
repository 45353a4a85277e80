/*
 * Checks the conversion between calendar fields and HostDateTime, a signed count of microseconds
 * from 1899-12-30, in both directions. Tables pin single values, rejected fields, rounding and the
 * int64 limits. Two sweeps then compare long runs of days with references kept here: a calendar
 * that steps one day at a time, and an older day-number conversion. Below zero the day part counts
 * backwards but the time of day still counts away from zero, so -108'000'000'000 is one day back
 * and six hours: 1899-12-29 06:00.
 */
#include "shared/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>

#include "protocol/date_time_fields.h"

namespace {

constexpr HostDateTime kMicrosecondsPerHour = 3'600'000'000;
constexpr HostDateTime kMinValue = std::numeric_limits<HostDateTime>::min();
constexpr HostDateTime kMaxValue = std::numeric_limits<HostDateTime>::max();
constexpr std::int32_t kMinField = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxField = std::numeric_limits<std::int32_t>::max();
// The absolute day number of 1899-12-30, where value 0 lies; 0000-01-01 is day 0.
constexpr std::int32_t kEpochDayNumber = 693'959;

// With the microseconds flag, `millisecond` holds the microseconds of the second, up to 999'999.
struct Fields {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
  std::int32_t hour;
  std::int32_t minute;
  std::int32_t second;
  std::int32_t millisecond;

  bool operator==(const Fields& other) const {
    return year == other.year && month == other.month && day == other.day && hour == other.hour &&
           minute == other.minute && second == other.second && millisecond == other.millisecond;
  }
};

// Lets a failed comparison print the fields in readable form.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute << ':' << f.second << " ."
             << f.millisecond;
}

// The millisecond goes in as well as out: -1 on entry asks for rounding to the whole second, so a
// test must be able to choose it.
Fields Split(HostDateTime value, std::int32_t millisecond_on_entry, bool microseconds) {
  // Outputs start as garbage so that a field left unwritten shows.
  Fields f{-7, -7, -7, -7, -7, -7, millisecond_on_entry};
  SplitDateTime(value, f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond, microseconds);
  return f;
}

HostDateTime Compose(const Fields& f) {
  return ComposeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
}

// The value of a midnight given by its absolute day number (days since 0000-01-01).
constexpr HostDateTime MidnightOfAbsoluteDay(std::int64_t absolute_day) {
  // Day 719'528 is 25'569 days after the epoch, which gives 2'209'161'600'000'000, the value of
  // 1970-01-01 in the table below.
  return (absolute_day - kEpochDayNumber) * kMicrosecondsPerDay;
}

// Proleptic Gregorian succession, written independently of the code under test.
struct CalendarDay {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};

// Comparing remainders with zero also works for negative years: -800 % 400 is 0, so -800 is a leap
// year.
bool ReferenceLeapYear(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int32_t ReferenceMonthLength(std::int32_t year, std::int32_t month) {
  static constexpr std::int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && ReferenceLeapYear(year) ? 29 : kLengths[month - 1];
}

void AdvanceOneDay(CalendarDay& date) {
  // The month's length is looked up anew for each day, so 28 February leads to the 29th in a leap
  // year and to 1 March otherwise.
  if (date.day < ReferenceMonthLength(date.year, date.month)) {
    ++date.day;
  } else if (date.month < 12) {
    ++date.month;
    date.day = 1;
  } else {
    ++date.year;
    date.month = 1;
    date.day = 1;
  }
}

// The day-number conversion the study had before civil_from_days, kept as the reference while a
// sweep over it is cheap: century, four-year group and year taken apart one by one.
namespace previous {

// Entry m holds the days of a common year up to the end of month m, so entry m - 1 is what comes
// before month m.
constexpr std::int32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr std::int32_t kDaysPer400Years = 146'097;
constexpr std::int32_t kDaysPer100Years = 36'524;
constexpr std::int32_t kDaysPer4Years = 1'461;
constexpr std::int32_t kDaysPerCommonYear = 365;
// Counted from 0: 31 days of January and 28 of February come before 29 February.
constexpr std::int32_t kLeapDayOfYear = 59;

// Day 719'528 as an example: q400 is 4 and leaves 135'140; q100 is 3 and leaves 25'567; q4 is 17
// and r4 731; q1 is 2 with day of year 0. The year is 1600 + 300 + 68 + 2, so the date is
// 1970-01-01.
constexpr CivilDate DateFromAbsoluteDay(std::int32_t absolute_day) {
  // Division truncates toward zero, so negative days are shifted first to round down: day -1 gives
  // era -1 and leaves 146'096, the last day of that era.
  const std::int32_t q400 =
      (absolute_day >= 0 ? absolute_day : absolute_day - (kDaysPer400Years - 1)) / kDaysPer400Years;
  std::int32_t r = absolute_day - q400 * kDaysPer400Years;
  // The first century of an era has one day more than the others, since its year 0 is a leap year.
  // Taking 1 off keeps day 36'524 in century 0 and makes 36'525 the first day of century 1.
  const std::int32_t q100 = (r - 1) / kDaysPer100Years;
  std::int32_t q4 = 0;
  std::int32_t r4 = 0;
  bool group_has_leap_year = true;
  if (q100 != 0) {
    r = (r - 1) % kDaysPer100Years;
    // Centuries 1 to 3 open with a common year, so their first group has only 1'460 days. Adding 1
    // makes up for the missing day: day 1'459 stays in group 0 and day 1'460 starts group 1.
    q4 = (r + 1) / kDaysPer4Years;
    group_has_leap_year = q4 != 0;
    r4 = group_has_leap_year ? (r + 1) % kDaysPer4Years : r;
  } else {
    q4 = r / kDaysPer4Years;
    r4 = r % kDaysPer4Years;
  }
  std::int32_t q1 = 0;
  std::int32_t day_of_year = 0;
  if (group_has_leap_year) {
    // The group's first year has 366 days, so the same shift by 1 keeps day 365 in it and makes
    // day 366 the first day of the next year.
    q1 = (r4 - 1) / kDaysPerCommonYear;
    day_of_year = q1 != 0 ? (r4 - 1) % kDaysPerCommonYear : r4;
  } else {
    // All four years are common here, so plain division will do.
    q1 = r4 / kDaysPerCommonYear;
    day_of_year = r4 % kDaysPerCommonYear;
  }
  const bool leap_year = group_has_leap_year && q1 == 0;
  const std::int32_t year = 400 * q400 + 100 * q100 + 4 * q4 + q1;
  if (leap_year) {
    // The month table is for common years and has no place for this day, so it is answered
    // directly.
    if (day_of_year == kLeapDayOfYear) return CivilDate{year, 2, 29};
    // Days after 29 February move down by one to fit the common-year table.
    if (day_of_year > kLeapDayOfYear) --day_of_year;
  }
  const std::int32_t d = day_of_year + 1;
  // A first guess that is right or one month too low, since no month is longer than 31 days. Day
  // 60 gives month 2; 60 is more than 59, so it becomes month 3, and 60 - 59 makes it 1 March.
  std::int32_t month = d / 32 + 1;
  if (d > kDaysBeforeMonth[month]) ++month;
  return CivilDate{year, month, d - kDaysBeforeMonth[month - 1]};
}

}  // namespace previous

TEST(IsLeapYear, FollowsTheGregorianRuleForEveryYear) {
  // Zero, negative years and the int32 limits follow the same rule: -100 is divisible by 100 but
  // not by 400, and kMinField ends in 48, so it is divisible by 4 but not by 100.
  const struct {
    std::int32_t year;
    bool expected;
  } kCases[] = {
      {2024, true}, {2023, false}, {2000, true}, {1900, false}, {2100, false},     {1600, true},       {0, true},
      {-4, true},   {-400, true},  {-1, false},  {-100, false}, {kMinField, true}, {kMaxField, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsLeapYear(c.year), c.expected) << "year " << c.year;
  }
}

TEST(ComposeDateTime, MapsFieldsToMicrosecondsSinceTheEpoch) {
  // The first row is 45'296 whole days plus 37'800 seconds. Time fields are not limited to their
  // usual ranges: hour 24 or minute -5 simply adds up. A date that does not exist, or a year
  // beyond four digits, gives 0, the same value as the epoch itself.
  const struct {
    Fields fields;
    HostDateTime expected;
  } kCases[] = {
      {{2024, 1, 5, 10, 30, 0, 0}, 3'913'612'200'000'000},
      {{2024, 1, 5, 10, 30, 0, 250}, 3'913'612'200'250'000},
      {{1899, 12, 30, 0, 0, 0, 0}, 0},
      {{1899, 12, 31, 0, 0, 0, 0}, 86'400'000'000},
      {{1899, 12, 29, 0, 0, 0, 0}, -86'400'000'000},
      {{1899, 12, 29, 6, 0, 0, 0}, -108'000'000'000},
      {{1800, 1, 1, 0, 0, 0, 0}, -3'155'500'800'000'000},
      {{1970, 1, 1, 0, 0, 0, 0}, 2'209'161'600'000'000},
      {{2000, 2, 29, 0, 0, 0, 0}, 3'160'944'000'000'000},
      {{2024, 2, 29, 12, 0, 0, 0}, 3'918'369'600'000'000},
      {{9999, 12, 31, 23, 59, 59, 999}, 255'611'462'399'999'000},
      {{0, 1, 1, 0, 0, 0, 0}, -59'958'057'600'000'000},
      // Truncated quotients give a negative year's last day the value of the next year's first.
      {{-1, 12, 31, 0, 0, 0, 0}, -59'958'057'600'000'000},
      {{2024, 1, 5, 24, 0, 0, 0}, 3'913'660'800'000'000},
      {{2024, 1, 6, 0, 0, 0, 0}, 3'913'660'800'000'000},
      // Before the epoch the time of day counts backwards in calendar time.
      {{1899, 12, 29, 24, 0, 0, 0}, -172'800'000'000},
      {{1899, 12, 28, 0, 0, 0, 0}, -172'800'000'000},
      {{2024, 1, 5, 10, -5, 0, 0}, 3'913'610'100'000'000},
      {{2024, 1, 5, 9, 55, 0, 0}, 3'913'610'100'000'000},
      // Rejected fields.
      {{2023, 2, 29, 0, 0, 0, 0}, 0},
      {{1900, 2, 29, 0, 0, 0, 0}, 0},
      {{2024, 4, 31, 0, 0, 0, 0}, 0},
      {{2024, 0, 1, 0, 0, 0, 0}, 0},
      {{2024, 13, 1, 0, 0, 0, 0}, 0},
      {{2024, 1, 0, 0, 0, 0, 0}, 0},
      {{10000, 1, 1, 0, 0, 0, 0}, 0},
      {{-10000, 1, 1, 0, 0, 0, 0}, 0},
      {{kMaxField, kMinField, kMinField, 1, 1, 1, 1}, 0},
      {{2024, kMaxField, 1, 0, 0, 0, 0}, 0},
      {{2024, 1, kMinField, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Compose(c.fields), c.expected) << c.fields;
  }
}

TEST(ComposeDateTime, TimeFieldsAtTheInt32LimitsStayInRange) {
  // Hours dominate: kMaxField of them is about 7.73e18 microseconds. The time is added to a
  // midnight after the epoch and subtracted from one before it, so the first and third rows reach
  // furthest, about 8.1e18 and -8.2e18, still within int64.
  const struct {
    Fields fields;
    HostDateTime expected;
  } kCases[] = {
      {{9999, 12, 31, kMaxField, kMaxField, kMaxField, kMaxField}, 8'117'551'155'150'647'000},
      {{9999, 12, 31, kMinField, kMinField, kMinField, kMinField}, -7'606'328'406'811'648'000},
      {{-9999, 1, 1, kMaxField, kMaxField, kMaxField, kMaxField}, -8'237'435'647'950'647'000},
      {{-9999, 1, 1, kMinField, kMinField, kMinField, kMinField}, 7'486'443'914'011'648'000},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Compose(c.fields), c.expected) << c.fields;
  }
}

TEST(SplitDateTime, RoundsAwayFromZeroAndSplitsIntoFields) {
  // Half a unit is added away from zero and the rest is cut: 500 microseconds normally, 500'000
  // when -1 comes in, nothing for plain microseconds. So .999'600 becomes 1.000'100 and reads
  // second 1, millisecond 0; with -1 it becomes 1.499'600, and the leftover 499 stays in the
  // millisecond field.
  const struct {
    HostDateTime value;
    std::int32_t millisecond_on_entry;
    bool microseconds;
    Fields expected;
  } kCases[] = {
      {3'913'612'200'999'600, 0, false, {2024, 1, 5, 10, 30, 1, 0}},
      {3'913'612'200'999'600, 0, true, {2024, 1, 5, 10, 30, 0, 999'600}},
      {3'913'612'200'999'600, -1, false, {2024, 1, 5, 10, 30, 1, 499}},
      // A whole-second request rounds whatever the flag.
      {3'913'612'200'999'600, -1, true, {2024, 1, 5, 10, 30, 1, 499'600}},
      {3'913'612'200'999'500, 0, false, {2024, 1, 5, 10, 30, 1, 0}},
      {3'913'612'200'999'400, 0, false, {2024, 1, 5, 10, 30, 0, 999}},
      {3'913'612'200'123'456, 0, false, {2024, 1, 5, 10, 30, 0, 123}},
      {3'913'612'200'500'000, -1, false, {2024, 1, 5, 10, 30, 1, 0}},
      // Any millisecond but -1 on entry is ignored.
      {3'913'612'200'123'456, 42, false, {2024, 1, 5, 10, 30, 0, 123}},
      {0, 0, false, {1899, 12, 30, 0, 0, 0, 0}},
      {0, -1, false, {1899, 12, 30, 0, 0, 0, 0}},
      {0, 0, true, {1899, 12, 30, 0, 0, 0, 0}},
      {86'399'999'999, 0, false, {1899, 12, 31, 0, 0, 0, 0}},
      {86'399'999'999, 0, true, {1899, 12, 30, 23, 59, 59, 999'999}},
      {-86'399'999'999, 0, false, {1899, 12, 29, 0, 0, 0, 0}},
      {-86'399'999'999, 0, true, {1899, 12, 30, 23, 59, 59, 999'999}},
      {43'200'000'000, 0, false, {1899, 12, 30, 12, 0, 0, 0}},
      {-43'200'000'000, 0, false, {1899, 12, 30, 12, 0, 0, 0}},
      {-108'000'000'000, 0, false, {1899, 12, 29, 6, 0, 0, 0}},
      // Before the epoch a rounding carry into the next day lands on the previous calendar day.
      {-259'199'999'500, 0, false, {1899, 12, 27, 0, 0, 0, 0}},
      {255'611'462'399'999'600, 0, false, {10000, 1, 1, 0, 0, 0, 0}},
      {-59'958'057'600'000'000, 0, false, {0, 1, 1, 0, 0, 0, 0}},
      {3'918'369'600'000'000, 0, false, {2024, 2, 29, 12, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Split(c.value, c.millisecond_on_entry, c.microseconds), c.expected)
        << "value " << c.value << ", millisecond " << c.millisecond_on_entry << ", microseconds " << c.microseconds;
  }
}

// Splits every midnight from -0800-01-01 to 10000-12-31 against a hand-rolled calendar; for the
// years 0 to 9999 also composes each date, at midnight and at a time of day, and splits it back.
TEST(SplitDateTime, EveryMidnightRoundTripsAndSucceedsThePreviousDay) {
  constexpr std::int32_t kFirstYear = -800;  // two whole 400-year cycles before 0000-01-01
  constexpr std::int64_t kFirstAbsoluteDay = -2 * 146'097;
  // 12:34:56.789 in microseconds; the int64 factor widens the product, which would not fit in 32
  // bits.
  constexpr HostDateTime kTimeOfDay = ((12 * 60 + 34) * 60 + 56) * std::int64_t{1'000'000} + 789'000;

  CalendarDay expected{kFirstYear, 1, 1};
  HostDateTime midnight = MidnightOfAbsoluteDay(kFirstAbsoluteDay);
  // Runs one year past what ComposeDateTime accepts, as splitting is not bound to four-digit
  // years.
  while (expected.year <= 10'000) {
    const Fields date{expected.year, expected.month, expected.day, 0, 0, 0, 0};
    // An ASSERT ends the sweep at the first wrong day; an EXPECT could report millions of them.
    ASSERT_EQ(Split(midnight, 0, false), date) << "value " << midnight;

    // Outside these years composing cannot give the midnight back: year 10000 is rejected, and
    // negative years come out a day off.
    if (expected.year >= 0 && expected.year <= 9'999) {
      ASSERT_EQ(Compose(date), midnight) << date;
      const Fields timed{expected.year, expected.month, expected.day, 12, 34, 56, 789};
      const HostDateTime value = Compose(timed);
      // The time of day counts away from zero on either side of the epoch.
      ASSERT_EQ(value, midnight >= 0 ? midnight + kTimeOfDay : midnight - kTimeOfDay) << timed;
      ASSERT_EQ(Split(value, 0, false), timed) << timed;
      // The same instant must read 789 or 789'000 depending only on the flag.
      Fields timed_microseconds = timed;
      timed_microseconds.millisecond = 789'000;
      ASSERT_EQ(Split(value, 0, true), timed_microseconds) << timed;
    }

    // The calendar and the value step separately, so neither is derived from the other and a
    // skipped or doubled day shows at once.
    AdvanceOneDay(expected);
    midnight += kMicrosecondsPerDay;
  }
}

// Every day number that an int64 value reaches gives the date the previous conversion gave: each
// day from two 400-year eras before year 0 to year 10000, the whole reachable range at a stride
// prime to every cycle, and its two ends.
TEST(DateFromAbsoluteDay, GivesThePreviousDateForEveryDayNumberAnInt64Reaches) {
  // Truncation matches how a value splits into days, because its time of day counts away from
  // zero. The bounds are days -106'058'032 and 107'445'950, which fit in an int32.
  const std::int32_t first = static_cast<std::int32_t>(kMinValue / kMicrosecondsPerDay + kEpochDayNumber);
  const std::int32_t last = static_cast<std::int32_t>(kMaxValue / kMicrosecondsPerDay + kEpochDayNumber);
  // A failed ASSERT in here leaves only the lambda, so the loops wrap each call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  const auto expect_same = [](std::int32_t day_number) {
    const CivilDate got = DateFromAbsoluteDay(day_number);
    const CivilDate want = previous::DateFromAbsoluteDay(day_number);
    ASSERT_TRUE(got.year == want.year && got.month == want.month && got.day == want.day)
        << "day " << day_number << ": " << got.year << '-' << got.month << '-' << got.day << ", was " << want.year
        << '-' << want.month << '-' << want.day;
  };
  // The upper bound is 25 eras of 146'097 days, which is 10000-01-01.
  for (std::int32_t day_number = -2 * 146'097; day_number <= 3'652'425; ++day_number) {
    ASSERT_NO_FATAL_FAILURE(expect_same(day_number));
  }
  // About 21,400 samples stand for the more than 200 million days of the range.
  for (std::int64_t day_number = first; day_number <= last; day_number += 9'973) {
    ASSERT_NO_FATAL_FAILURE(expect_same(static_cast<std::int32_t>(day_number)));
  }
  // The stride need not land on the last day, so a thousand days at each end are checked one by
  // one.
  for (std::int32_t step = 0; step < 1'000; ++step) {
    ASSERT_NO_FATAL_FAILURE(expect_same(first + step));
    ASSERT_NO_FATAL_FAILURE(expect_same(last - step));
  }
}

TEST(SplitDateTime, BeforeYearZeroGivesTheProlepticGregorianDate) {
  // Day -1 is the eve of 0000-01-01. Year -4 is a leap year that starts at day -1'461, so 59 days
  // later, at -1'402, comes its 29 February.
  const struct {
    HostDateTime value;
    Fields expected;
  } kCases[] = {
      {MidnightOfAbsoluteDay(-1), {-1, 12, 31, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-1) - 6 * kMicrosecondsPerHour, {-1, 12, 31, 6, 0, 0, 0}},
      // The carry of a rounding goes to the previous calendar day here as well.
      {MidnightOfAbsoluteDay(-1) - (kMicrosecondsPerDay - 1), {-1, 12, 30, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-365), {-1, 1, 1, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-366), {-2, 12, 31, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-1'402), {-4, 2, 29, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-1'401), {-4, 3, 1, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-146'097), {-400, 1, 1, 0, 0, 0, 0}},
      {MidnightOfAbsoluteDay(-146'098), {-401, 12, 31, 0, 0, 0, 0}},
      // Negative years compose with truncated quotients, one day off the proleptic calendar.
      {ComposeDateTime(-1, 1, 1, 0, 0, 0, 0), {-1, 1, 2, 0, 0, 0, 0}},
      {ComposeDateTime(-9999, 1, 1, 0, 0, 0, 0), {-9999, 1, 2, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Split(c.value, 0, false), c.expected) << "value " << c.value;
  }
}

TEST(SplitDateTime, RoundingSaturatesAtTheInt64Limits) {
  // Where adding the half unit would leave the int64 range, the value stops at the limit, so
  // kMaxValue keeps millisecond 775 even when the whole second is asked for. At kMaxValue -
  // 400'000 the 500 microseconds still fit and give 376, but 500'000 do not, and the result is 775
  // again.
  const struct {
    HostDateTime value;
    std::int32_t millisecond_on_entry;
    bool microseconds;
    Fields expected;
  } kCases[] = {
      {kMaxValue, 0, false, {294'177, 1, 7, 4, 0, 54, 775}},
      {kMaxValue, 0, true, {294'177, 1, 7, 4, 0, 54, 775'807}},
      {kMaxValue, -1, false, {294'177, 1, 7, 4, 0, 54, 775}},
      {kMaxValue - 1, 0, false, {294'177, 1, 7, 4, 0, 54, 775}},
      {kMaxValue - 1, 0, true, {294'177, 1, 7, 4, 0, 54, 775'806}},
      {kMaxValue - 400'000, 0, false, {294'177, 1, 7, 4, 0, 54, 376}},
      {kMaxValue - 400'000, -1, false, {294'177, 1, 7, 4, 0, 54, 775}},
      {kMinValue, 0, false, {-290'378, 12, 21, 4, 0, 54, 775}},
      {kMinValue, 0, true, {-290'378, 12, 21, 4, 0, 54, 775'808}},
      {kMinValue, -1, false, {-290'378, 12, 21, 4, 0, 54, 775}},
      {kMinValue + 1, 0, false, {-290'378, 12, 21, 4, 0, 54, 775}},
      {kMinValue + 1, 0, true, {-290'378, 12, 21, 4, 0, 54, 775'807}},
      {kMinValue + 400'000, 0, false, {-290'378, 12, 21, 4, 0, 54, 376}},
      {kMinValue + 400'000, -1, false, {-290'378, 12, 21, 4, 0, 54, 775}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Split(c.value, c.millisecond_on_entry, c.microseconds), c.expected)
        << "value " << c.value << ", millisecond " << c.millisecond_on_entry << ", microseconds " << c.microseconds;
  }
}

TEST(PositionFields, RoundsToTheMillisecondThenCutsTheSecond) {
  // Only the millisecond is rounded: .999'499 stays in second 0 and .999'500 moves to second 1.
  // Half a second stays in second 0, where SplitDateTime with -1 would go up to second 1.
  const std::pair<HostDateTime, DateTimeFields> kCases[] = {
      {3'913'612'200'999'499, {2024, 1, 5, 10, 30, 0}}, {3'913'612'200'999'500, {2024, 1, 5, 10, 30, 1}},
      {3'913'612'200'500'000, {2024, 1, 5, 10, 30, 0}}, {-1, {1899, 12, 30, 0, 0, 0}},
      {-108'000'000'000, {1899, 12, 29, 6, 0, 0}},
  };
  for (const auto& [value, expected] : kCases) EXPECT_EQ(PositionFields(value), expected) << "value " << value;
}

}  // namespace
