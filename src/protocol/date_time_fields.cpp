#include "protocol/date_time_fields.h"

namespace {

bool IsLeap(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month) {
  constexpr std::int32_t kCommonYear[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kCommonYear[month - 1];
}

}  // namespace

bool IsCalendarDateTime(const DateTimeFields& fields) {
  if (fields.month < 1 || fields.month > 12) return false;
  if (fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month)) return false;
  return fields.hour >= 0 && fields.hour <= 23 && fields.minute >= 0 && fields.minute <= 59 && fields.second >= 0 &&
         fields.second <= 59;
}
