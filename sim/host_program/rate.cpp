/*
 * Compares the calls really made with the rate asked for. The caller passes in the time of each
 * call; CountCall judges a window once a later call finds it at least kRateWindowSeconds old, and
 * RunRateReport judges the whole run.
 */
#include "host_program/rate.h"

#include <cmath>
#include <cstdio>

namespace {

std::string ReportIfOff(double asked_hz, std::int64_t calls, double seconds, const std::string& over) {
  const double measured = static_cast<double>(calls) / seconds;
  // The tolerance is a share of the asked rate: with 100 asked, 94 calls/s is reported and 96 is
  // not.
  if (std::abs(measured - asked_hz) <= kRateTolerance * asked_hz) return "";
  char line[160];
  std::snprintf(line, sizeof line, "corvane-host: %.1f calls/s %s, %g asked", measured, over.c_str(), asked_hz);
  return line;
}

}  // namespace

RateMeter MakeRateMeter(double asked_hz, double now_seconds) {
  RateMeter meter;
  meter.asked_hz = asked_hz;
  meter.run_start_seconds = now_seconds;
  meter.window_start_seconds = now_seconds;
  return meter;
}

std::string CountCall(RateMeter& meter, double now_seconds) {
  ++meter.run_calls;
  const double elapsed = now_seconds - meter.window_start_seconds;
  if (elapsed < kRateWindowSeconds) {
    ++meter.window_calls;
    return "";
  }
  // This call opens the next window: the closed one holds the calls made before it.
  char over[48];
  std::snprintf(over, sizeof over, "over the last %g s", kRateWindowSeconds);
  // Divides by the real length of the window, which a late closing call stretches beyond
  // kRateWindowSeconds.
  std::string report = ReportIfOff(meter.asked_hz, meter.window_calls, elapsed, over);
  meter.window_start_seconds = now_seconds;
  meter.window_calls = 1;
  return report;
}

std::string RunRateReport(const RateMeter& meter, double now_seconds) {
  const double elapsed = now_seconds - meter.run_start_seconds;
  if (elapsed < kRateWindowSeconds) return "";
  return ReportIfOff(meter.asked_hz, meter.run_calls, elapsed, "over the run");
}
