#include "host_program/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "host/host_input.h"
#include "host_program/clock.h"
#include "host_program/display.h"
#include "host_program/rate.h"
#include "platform/console.h"
#include "platform/interrupt_wake.h"
#include "platform/monotonic_clock.h"

namespace {

using Clock = MonotonicClock;

// How long Ctrl-C may wait for a slow call rate to notice it: as long as any wait without a wake.
constexpr auto kInterruptCheck = std::chrono::milliseconds(kInterruptLookMs);
// The finest sleep every system keeps: MinGW's sleep_for returns at once below it.
constexpr auto kShortestSleep = std::chrono::milliseconds(1);

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Sleeps whole milliseconds and leaves what is left below one, so a call comes up to 1 ms
// early but never a tick late; the deadlines, not the sleeps, keep the rate.
void SleepUntilOrInterrupted(Clock::time_point wake) {
  while (!InterruptRequested()) {
    const auto left = std::chrono::floor<std::chrono::milliseconds>(wake - Clock::now());
    if (left < kShortestSleep) return;
    std::this_thread::sleep_for(std::min(left, kInterruptCheck));
  }
}

// The defaults pass and the study's Port, as adding the study to a chart makes them.
void AddStudy(SimChart& chart, StudyFunction study, const HostOptions& options) {
  CallStudy(chart, study, CallKind::kDefaults);
  HostInput& port = InputAt(chart.record, 0);
  const std::int32_t declared = InputInt32(port);
  SetInputInt32(port, options.port);
  std::printf("corvane-host: chart %d: study \"%s\", input \"%s\" = %d (default %d)\n", chart.record.chart_id,
              ShownText(chart.record.display_name).c_str(), ShownText(port.name).c_str(), options.port, declared);
}

std::unique_ptr<SimChart> PutStudyOnChart(StudyFunction study, std::int32_t chart_id, const HostOptions& options) {
  std::unique_ptr<SimChart> chart = MakeChart(chart_id);
  chart->record_operations = false;
  chart->behaviour.launch_delay_calls = options.launch_delay_calls;
  AddStudy(*chart, study, options);
  return chart;
}

void MakeFinalCall(SimChart& chart, StudyFunction study) {
  CallStudy(chart, study, CallKind::kFinal);
  std::printf("corvane-host: chart %d: final call\n", chart.record.chart_id);
  std::fflush(stdout);
}

// As a user removing the study from the chart and adding it back: the chart keeps its replay,
// the new instance gets slots of its own, and the library stays loaded.
void AddStudyAgain(SimChart& chart, StudyFunction study, const HostOptions& options) {
  MakeFinalCall(chart, study);
  chart.persistent_ints.clear();
  chart.persistent_times.clear();
  AddStudy(chart, study, options);
  std::fflush(stdout);
}

}  // namespace

void RunCharts(StudyFunction study, const HostOptions& options) {
  std::vector<std::unique_ptr<SimChart>> charts;
  std::vector<const SimChart*> shown_charts;
  std::vector<ReplayClock> clocks;
  for (int i = 0; i < options.charts; ++i) {
    charts.push_back(PutStudyOnChart(study, i + 1, options));
    shown_charts.push_back(charts.back().get());
    clocks.push_back(MakeReplayClock(CalendarOf(options), options.speed));
  }
  std::printf("corvane-host: %g calls/s, %d s bars, speed %g, launch delay %d; Ctrl-C stops\n", options.rate_hz,
              options.bar_seconds, options.speed, options.launch_delay_calls);
  const std::string calendar = DescribeCalendar(CalendarOf(options));
  if (!calendar.empty()) std::printf("corvane-host: chart calendar: %s\n", calendar.c_str());
  std::fflush(stdout);

  StatusDisplay display = MakeStatusDisplay(StdoutIsTerminal());
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / options.rate_hz));
  const Clock::time_point start = Clock::now();
  Clock::time_point next_call = start;
  RateMeter rate = MakeRateMeter(options.rate_hz, 0);
  // Seconds from the start at which the study is next removed and added again; 0 for never.
  double next_add_again = options.add_again_seconds > 0 ? options.add_again_seconds : options.add_again_every_seconds;
  // Likewise once, set at the first launch the study asks for.
  double add_again_after_launch = 0;
  bool launch_seen = false;
  while (!InterruptRequested() && (options.duration_seconds == 0 || SecondsSince(start) < options.duration_seconds)) {
    const std::string off_rate = CountCall(rate, SecondsSince(start));
    if (!off_rate.empty()) ShowNote(display, off_rate);
    if (next_add_again > 0 && SecondsSince(start) >= next_add_again) {
      for (const auto& chart : charts) AddStudyAgain(*chart, study, options);
      // One that came late does not make the next ones hurry.
      next_add_again = options.add_again_every_seconds > 0
                           ? std::max(next_add_again, SecondsSince(start)) + options.add_again_every_seconds
                           : 0;
    }
    if (add_again_after_launch > 0 && SecondsSince(start) >= add_again_after_launch) {
      for (const auto& chart : charts) AddStudyAgain(*chart, study, options);
      add_again_after_launch = 0;
    }
    for (std::size_t i = 0; i < charts.size(); ++i) {
      CallStudy(*charts[i], study, CallKind::kRegular);
      if (!launch_seen && options.add_again_after_launch_seconds > 0 && charts[i]->launches_asked > 0) {
        launch_seen = true;
        add_again_after_launch = SecondsSince(start) + options.add_again_after_launch_seconds;
      }
      AdvanceClock(*charts[i], clocks[i], SecondsSince(start));
    }
    ShowStatus(display, DescribeCharts(shown_charts), SecondsSince(start));
    // Each deadline is the last one plus the period, not now plus the period, so a sleep that
    // ends late does not lower the rate; a call late by a whole period does not make the
    // following ones hurry to catch up.
    next_call = std::max(next_call + period, Clock::now());
    SleepUntilOrInterrupted(next_call);
  }
  EndStatus(display);
  const std::string off_rate = RunRateReport(rate, SecondsSince(start));
  if (!off_rate.empty()) std::printf("%s\n", off_rate.c_str());

  for (const auto& chart : charts) MakeFinalCall(*chart, study);
}
