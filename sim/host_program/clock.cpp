#include "host_program/clock.h"

#include <cmath>

namespace {

constexpr HostDateTime kMicrosecondsPerSecond = 1'000'000;

}  // namespace

ReplayClock MakeReplayClock(std::int32_t bar_seconds, double speed) {
  ReplayClock clock;
  clock.bar_length = bar_seconds * kMicrosecondsPerSecond;
  clock.speed = speed;
  return clock;
}

HostDateTime BarStart(HostDateTime time, HostDateTime bar_length) {
  const HostDateTime into_bar = (time % bar_length + bar_length) % bar_length;  // [0, bar_length)
  return time - into_bar;
}

void AdvanceClock(SimChart& chart, ReplayClock& clock, double now_seconds) {
  if (chart.replay.state != kReplayRunning) {
    clock.running = false;
    return;
  }
  HostDateTime& chart_clock = chart.record.chart_clock;
  if (!clock.running || chart_clock != clock.shown) {
    clock.running = true;
    clock.run_start = chart_clock;
    clock.run_start_seconds = now_seconds;
  }
  const double chart_seconds = (now_seconds - clock.run_start_seconds) * clock.speed;
  const auto elapsed = static_cast<HostDateTime>(std::llround(chart_seconds * kMicrosecondsPerSecond));
  chart_clock = BarStart(clock.run_start + elapsed, clock.bar_length);
  clock.shown = chart_clock;
}
