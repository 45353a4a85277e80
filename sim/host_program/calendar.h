#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/date_time.h"

// A trading session: on each of its days it opens at `open` and stays open for `length`, so one
// that closes at or before its opening time of day closes on the next day.
struct TradingSession {
  std::uint8_t days = 0;    // bit d: it opens on weekday d, Monday 0 .. Sunday 6
  HostDateTime open = 0;    // time of day, [0, 1 day)
  HostDateTime length = 0;  // (0, 1 day]
};

// Which bars a chart has: bars of bar_length counted from midnight, of which a bar exists when its
// start lies in a session (every start does when there are none) and within the data's bounds.
struct ChartCalendar {
  HostDateTime bar_length = 60'000'000;
  std::vector<TradingSession> sessions;
  std::optional<HostDateTime> data_start;  // none: no first bar
  std::optional<HostDateTime> data_end;    // none: no last bar
};

// The start of the bar that `time` falls in, in calendar time, before the epoch too: bars are
// counted from midnight, so they line up with the days for every length that divides one.
HostDateTime BarStart(HostDateTime time, HostDateTime bar_length);

// Where a replay launched at `time` lands: the bar that holds it when that bar exists (`into_bar`
// is then how far into it `time` lies), else the first existing bar after it, else the last
// bar. Precondition: CalendarProblem(calendar) is empty.
struct Landing {
  HostDateTime bar = 0;
  HostDateTime into_bar = 0;
};
Landing LandingBar(const ChartCalendar& calendar, HostDateTime time);

// The existing bar `count` (>= 0) existing bars after `bar`, an existing bar; the last bar when
// the data ends sooner.
HostDateTime BarsLater(const ChartCalendar& calendar, HostDateTime bar, std::int64_t count);

// Why no chart has this calendar, or "" when one does: a session shorter than a bar (it might
// hold no bar start), data that end before they start, or no bar at all.
std::string CalendarProblem(const ChartCalendar& calendar);

// Reads sessions as "DAYS/HH:MM-HH:MM" separated by commas, DAYS a weekday ("mon" .. "sun") or a
// range of them ("mon-fri", "sun-thu"); the opening time is 00:00..23:59, the closing one
// 00:00..24:00. False for anything else.
bool ReadSessions(std::string_view text, std::vector<TradingSession>& sessions);

// Reads a time of a real calendar date in years 1 to 9999 as corvane reads a TIME without a
// fraction: YYYY-MM-DDTHH:MM:SS, with a blank for the T or without the seconds, or the date
// alone, for its midnight.
bool ReadChartTime(std::string_view text, HostDateTime& time);
