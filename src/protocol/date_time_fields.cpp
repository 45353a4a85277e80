/*
 * Checks the date and then the time of day, stopping at the first field out of range.
 */
#include "protocol/date_time_fields.h"

bool IsCalendarDateTime(const DateTimeFields& fields) {
  if (fields.month < 1 || fields.month > 12) return false;
  // The month must have passed its check by now, since DaysInMonth uses it as an index.
  if (fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month)) return false;
  return fields.hour >= 0 && fields.hour <= 23 && fields.minute >= 0 && fields.minute <= 59 && fields.second >= 0 &&
         fields.second <= 59;
}
