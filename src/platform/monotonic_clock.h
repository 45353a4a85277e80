#pragma once

#include <chrono>

// The system's monotonic clock, as a standard clock, for the library, the programs and the tests.
// Not std::chrono::steady_clock: with MinGW-w64's win32 threading model, which every Windows
// build uses, its now() is the wall clock, which the user or the time service may step.
struct MonotonicClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};
