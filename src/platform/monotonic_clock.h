#pragma once

#include <chrono>

// The system's monotonic clock, as a standard clock. Not std::chrono::steady_clock: with
// MinGW-w64's posix threading model its now() comes from the POSIX-threads runtime, and with the
// win32 model it is the wall clock, which the user or the time service may step.
struct MonotonicClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};
