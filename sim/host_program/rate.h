#pragma once

#include <cstdint>
#include <string>

// The call rate corvane-host reaches, measured over windows of real time, so that a system
// whose timer cannot keep the asked rate says so instead of quietly calling less often.
struct RateMeter {
  double asked_hz = 0;
  double run_start_seconds = 0;
  std::int64_t run_calls = 0;
  double window_start_seconds = 0;
  std::int64_t window_calls = 0;
};

inline constexpr double kRateWindowSeconds = 2;
// How far the measured rate may be from the asked one before it is reported.
inline constexpr double kRateTolerance = 0.05;

RateMeter MakeRateMeter(double asked_hz, double now_seconds);

// Counts one call made at `now_seconds`. When this closes a window whose rate is off by more
// than kRateTolerance, the line to print ("... calls/s over the last 2 s, ... asked"); else "".
std::string CountCall(RateMeter& meter, double now_seconds);

// The same over the whole run, ended at `now_seconds`; "" when it is within the tolerance or
// shorter than one window.
std::string RunRateReport(const RateMeter& meter, double now_seconds);
