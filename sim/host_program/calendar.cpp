#include "host_program/calendar.h"

#include <algorithm>
#include <array>
#include <limits>

#include "protocol/date_time_fields.h"

namespace {

constexpr HostDateTime kDay = kMicrosecondsPerDay;
constexpr HostDateTime kMinute = 60'000'000;
constexpr int kDaysPerWeek = 7;
// 1899-12-30, day 0, was a Saturday: weekday 5 counting Monday as 0.
constexpr std::int64_t kEpochWeekday = 5;

// Calendar time ("linear"): microseconds since 1899-12-30 00:00 counted straight through, so
// that before the epoch a later time is a larger number, which the host's value is not (its time
// of day counts away from zero there). Every rule below works in it.
using Linear = std::int64_t;

std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

Linear ToLinear(HostDateTime time) {
  const HostDateTime days = time / kDay;                              // truncated, as the host counts them
  const HostDateTime time_of_day = (time < 0 ? -time : time) % kDay;  // [0, kDay)
  return days * kDay + time_of_day;
}

HostDateTime FromLinear(Linear time) {
  const std::int64_t days = FloorDiv(time, kDay);
  const HostDateTime time_of_day = time - days * kDay;  // [0, kDay)
  return days >= 0 ? days * kDay + time_of_day : days * kDay - time_of_day;
}

Linear FloorBar(Linear time, HostDateTime bar_length) { return FloorDiv(time, bar_length) * bar_length; }

Linear CeilBar(Linear time, HostDateTime bar_length) { return -FloorBar(-time, bar_length); }

int Weekday(std::int64_t day) {  // [0, 6], Monday 0
  const std::int64_t shifted = day + kEpochWeekday;
  return static_cast<int>(shifted - FloorDiv(shifted, kDaysPerWeek) * kDaysPerWeek);
}

bool OpensOn(const TradingSession& session, std::int64_t day) { return ((session.days >> Weekday(day)) & 1) != 0; }

// The data's bounds in calendar time; a missing one stands far past any time the host holds, with
// room left for the arithmetic here.
struct Bounds {
  Linear first = std::numeric_limits<Linear>::min() / 4;
  Linear last = std::numeric_limits<Linear>::max() / 4;
};

Bounds DataBounds(const ChartCalendar& calendar) {
  Bounds bounds;
  if (calendar.data_start) bounds.first = ToLinear(*calendar.data_start);
  if (calendar.data_end) bounds.last = ToLinear(*calendar.data_end);
  return bounds;
}

bool InSession(const ChartCalendar& calendar, Linear time) {
  if (calendar.sessions.empty()) return true;
  const std::int64_t day = FloorDiv(time, kDay);
  const HostDateTime time_of_day = time - day * kDay;  // [0, kDay)
  for (const TradingSession& session : calendar.sessions) {
    const HostDateTime close = session.open + session.length;  // (0, 2 days)
    if (OpensOn(session, day) && time_of_day >= session.open && time_of_day < close) return true;
    // Opened the day before and still open.
    if (OpensOn(session, day - 1) && time_of_day + kDay < close) return true;
  }
  return false;
}

// The first opening after `time`. Some session opens within a week of any time.
Linear NextOpening(const ChartCalendar& calendar, Linear time) {
  const std::int64_t today = FloorDiv(time, kDay);
  Linear next = std::numeric_limits<Linear>::max();
  for (std::int64_t day = today; day <= today + kDaysPerWeek; ++day) {
    for (const TradingSession& session : calendar.sessions) {
      const Linear opening = day * kDay + session.open;
      if (OpensOn(session, day) && opening > time) next = std::min(next, opening);
    }
  }
  return next;
}

// The last closing at or before `time`. Some session closes within eight days before any time.
Linear LastClosing(const ChartCalendar& calendar, Linear time) {
  const std::int64_t today = FloorDiv(time, kDay);
  Linear last = std::numeric_limits<Linear>::min();
  for (std::int64_t day = today - kDaysPerWeek - 1; day <= today; ++day) {
    for (const TradingSession& session : calendar.sessions) {
      const Linear closing = day * kDay + session.open + session.length;
      if (OpensOn(session, day) && closing <= time) last = std::max(last, closing);
    }
  }
  return last;
}

// The first existing bar that starts at or after `time`, if any. Each session is at least a bar
// long, so the first bar start after an opening lies in its session.
std::optional<Linear> NextBar(const ChartCalendar& calendar, Linear time) {
  const Bounds bounds = DataBounds(calendar);
  Linear bar = CeilBar(std::max(time, bounds.first), calendar.bar_length);
  while (bar <= bounds.last) {
    if (InSession(calendar, bar)) return bar;
    bar = CeilBar(NextOpening(calendar, bar), calendar.bar_length);
  }
  return std::nullopt;
}

// The last existing bar that starts at or before `time`, if any.
std::optional<Linear> PreviousBar(const ChartCalendar& calendar, Linear time) {
  const Bounds bounds = DataBounds(calendar);
  Linear bar = FloorBar(std::min(time, bounds.last), calendar.bar_length);
  while (bar >= bounds.first) {
    if (InSession(calendar, bar)) return bar;
    bar = FloorBar(LastClosing(calendar, bar) - 1, calendar.bar_length);
  }
  return std::nullopt;
}

bool Exists(const ChartCalendar& calendar, Linear bar) {
  const Bounds bounds = DataBounds(calendar);
  return bar >= bounds.first && bar <= bounds.last && InSession(calendar, bar);
}

// Reads exactly two digits at `at` as a number no greater than `high`.
bool ReadTwoDigits(std::string_view text, std::size_t at, int high, int& value) {
  if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') {
    return false;
  }
  value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return value <= high;
}

// "HH:MM" at `at`, as minutes of the day, no later than `latest` minutes.
bool ReadClockTime(std::string_view text, std::size_t at, int latest, int& minutes) {
  int hour = 0;
  int minute = 0;
  if (!ReadTwoDigits(text, at, 24, hour) || at + 2 >= text.size() || text[at + 2] != ':' ||
      !ReadTwoDigits(text, at + 3, 59, minute)) {
    return false;
  }
  minutes = hour * 60 + minute;
  return minutes <= latest;
}

bool ReadWeekday(std::string_view text, int& weekday) {
  constexpr std::array<std::string_view, kDaysPerWeek> kNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  const auto found = std::find(kNames.begin(), kNames.end(), text);
  weekday = static_cast<int>(found - kNames.begin());
  return found != kNames.end();
}

bool ReadDays(std::string_view text, std::uint8_t& days) {
  const std::size_t dash = text.find('-');
  int first = 0;
  int last = 0;
  if (!ReadWeekday(text.substr(0, dash), first)) return false;
  last = first;
  if (dash != std::string_view::npos && !ReadWeekday(text.substr(dash + 1), last)) return false;
  days = 0;
  // A range may wrap past Sunday: "fri-mon" is Friday to Monday.
  for (int day = first;; day = (day + 1) % kDaysPerWeek) {
    days = static_cast<std::uint8_t>(days | 1 << day);
    if (day == last) break;
  }
  return true;
}

bool ReadSession(std::string_view text, TradingSession& session) {
  constexpr int kMinutesPerDay = 24 * 60;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || !ReadDays(text.substr(0, slash), session.days)) return false;
  const std::string_view hours = text.substr(slash + 1);
  int open = 0;
  int close = 0;
  if (hours.size() != 11 || !ReadClockTime(hours, 0, kMinutesPerDay - 1, open) || hours[5] != '-' ||
      !ReadClockTime(hours, 6, kMinutesPerDay, close)) {
    return false;
  }
  const int length = close > open ? close - open : close + kMinutesPerDay - open;  // (0, kMinutesPerDay]
  session.open = open * kMinute;
  session.length = length * kMinute;
  return true;
}

}  // namespace

HostDateTime BarStart(HostDateTime time, HostDateTime bar_length) {
  return FromLinear(FloorBar(ToLinear(time), bar_length));
}

Landing LandingBar(const ChartCalendar& calendar, HostDateTime time) {
  const Linear at = ToLinear(time);
  const Linear own = FloorBar(at, calendar.bar_length);
  if (Exists(calendar, own)) return {FromLinear(own), at - own};
  const std::optional<Linear> bar = NextBar(calendar, at);
  if (bar) return {FromLinear(*bar), 0};
  return {FromLinear(PreviousBar(calendar, at).value_or(own)), 0};
}

HostDateTime BarsLater(const ChartCalendar& calendar, HostDateTime bar, std::int64_t count) {
  Linear at = ToLinear(bar);
  if (calendar.sessions.empty()) {
    // Every bar within the data exists: no need to step through them.
    const Linear last = FloorBar(DataBounds(calendar).last, calendar.bar_length);
    const std::int64_t bars_left = (last - at) / calendar.bar_length;
    return FromLinear(at + std::min(count, bars_left) * calendar.bar_length);
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const std::optional<Linear> next = NextBar(calendar, at + 1);
    if (!next) break;
    at = *next;
  }
  return FromLinear(at);
}

std::string CalendarProblem(const ChartCalendar& calendar) {
  for (const TradingSession& session : calendar.sessions) {
    if (session.length < calendar.bar_length) return "a session is shorter than a bar";
  }
  if (calendar.data_start && calendar.data_end && ToLinear(*calendar.data_end) < ToLinear(*calendar.data_start)) {
    return "the data end before they start";
  }
  if (!NextBar(calendar, DataBounds(calendar).first)) return "no bar of the data starts in a session";
  return "";
}

bool ReadSessions(std::string_view text, std::vector<TradingSession>& sessions) {
  sessions.clear();
  while (true) {
    const std::size_t comma = text.find(',');
    TradingSession session;
    if (!ReadSession(text.substr(0, comma), session)) return false;
    sessions.push_back(session);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

bool ReadChartTime(std::string_view text, HostDateTime& time) {
  // The lengths of YYYY-MM-DD, YYYY-MM-DDTHH:MM and YYYY-MM-DDTHH:MM:SS.
  constexpr std::size_t kDate = 10;
  constexpr std::size_t kMinute = 16;
  constexpr std::size_t kSecond = 19;
  const std::size_t size = text.size();
  if ((size != kDate && size != kMinute && size != kSecond) || text[4] != '-' || text[7] != '-') return false;
  if (size > kDate && ((text[10] != 'T' && text[10] != ' ') || text[13] != ':')) return false;
  if (size == kSecond && text[16] != ':') return false;
  int century = 0;
  int year_in_century = 0;
  DateTimeFields fields;  // the time of day 00:00:00 unless given
  const bool digits =
      ReadTwoDigits(text, 0, 99, century) && ReadTwoDigits(text, 2, 99, year_in_century) &&
      ReadTwoDigits(text, 5, 99, fields.month) && ReadTwoDigits(text, 8, 99, fields.day) &&
      (size == kDate || (ReadTwoDigits(text, 11, 99, fields.hour) && ReadTwoDigits(text, 14, 99, fields.minute))) &&
      (size != kSecond || ReadTwoDigits(text, 17, 99, fields.second));
  fields.year = century * 100 + year_in_century;
  if (!digits || fields.year < 1 || !IsCalendarDateTime(fields)) return false;
  time = ComposeDateTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second, 0);
  return true;
}
