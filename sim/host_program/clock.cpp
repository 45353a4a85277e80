/*
 * Moves chart_clock on by whole bars from the real time since the run was first seen, landing on
 * the calendar again when a run begins or chart_clock no longer holds what was last written.
 */
#include "host_program/clock.h"

#include <cmath>

namespace {

constexpr double kMicrosecondsPerSecond = 1'000'000;

}  // namespace

ReplayClock MakeReplayClock(const ChartCalendar& calendar, double speed) {
  ReplayClock clock;
  clock.calendar = calendar;
  clock.speed = speed;
  return clock;
}

void AdvanceClock(SimChart& chart, ReplayClock& clock, double now_seconds) {
  if (chart.replay.state != kReplayRunning) {
    clock.running = false;
    return;
  }
  HostDateTime& chart_clock = chart.record.chart_clock;
  if (!clock.running || chart_clock != clock.shown) {
    const Landing landing = LandingBar(clock.calendar, chart_clock);
    clock.running = true;
    clock.into_bar = landing.into_bar;
    clock.run_start_seconds = now_seconds;
    clock.bars_passed = 0;
    clock.shown = landing.bar;
  }
  // With 60 s bars, speed 2 and a landing 20 s into a bar, 50 s of real time give (20 + 100) / 60
  // = 2 bars. Measuring from the run's start keeps rounding from adding up.
  const double chart_seconds = (now_seconds - clock.run_start_seconds) * clock.speed;
  const auto elapsed = static_cast<HostDateTime>(std::llround(chart_seconds * kMicrosecondsPerSecond));
  const std::int64_t bars = (clock.into_bar + elapsed) / clock.calendar.bar_length;
  // Counted on from the bar shown last, so a call steps over the bars since the one before only.
  if (bars > clock.bars_passed) {
    clock.shown = BarsLater(clock.calendar, clock.shown, bars - clock.bars_passed);
    clock.bars_passed = bars;
  }
  chart_clock = clock.shown;
}
