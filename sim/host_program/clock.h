#pragma once

#include <cstdint>

#include "host_program/calendar.h"
#include "substitute/substitute_host.h"

// A chart's clock as corvane-host moves it between calls. A launch (which sets chart_clock) lands
// on the chart's calendar: on the bar that holds the launch time when it exists, else the next
// existing one (or the last). While the replay runs, chart time passes `speed` times as fast as
// real time over existing bars only, gaps skipped, and chart_clock shows the start of the bar it
// is in. A launch or a pause restarts the count from the clock.
struct ReplayClock {
  ChartCalendar calendar;
  double speed = 1;
  bool running = false;
  HostDateTime into_bar = 0;     // how far into its bar this run started
  double run_start_seconds = 0;  // the real time when this run was first seen
  std::int64_t bars_passed = 0;  // existing bars this run has moved on by
  HostDateTime shown = 0;        // what this clock last wrote into chart_clock
};

ReplayClock MakeReplayClock(const ChartCalendar& calendar, double speed);

// Moves the chart's clock to real time `now_seconds` (any steady count of seconds).
void AdvanceClock(SimChart& chart, ReplayClock& clock, double now_seconds);
