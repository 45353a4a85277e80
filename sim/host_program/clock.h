#pragma once

#include <cstdint>

#include "substitute/substitute_host.h"

// A chart's clock as corvane-host moves it between calls: while the replay runs, chart time
// passes `speed` times as fast as real time, and chart_clock shows the start of the bar that
// time falls in. A launch (which sets chart_clock) or a pause restarts the count from the clock.
struct ReplayClock {
  HostDateTime bar_length = 0;
  double speed = 1;
  bool running = false;
  HostDateTime run_start = 0;      // the replay time when this run was first seen
  double run_start_seconds = 0;    // the real time then
  HostDateTime shown = 0;          // what this clock last wrote into chart_clock
};

ReplayClock MakeReplayClock(std::int32_t bar_seconds, double speed);

// The start of the bar that `time` falls in; bars are counted from midnight, so they line up
// with the days for every length that divides one.
HostDateTime BarStart(HostDateTime time, HostDateTime bar_length);

// Moves the chart's clock to real time `now_seconds` (any steady count of seconds).
void AdvanceClock(SimChart& chart, ReplayClock& clock, double now_seconds);
