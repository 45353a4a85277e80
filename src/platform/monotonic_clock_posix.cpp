/*
 * Serves the monotonic clock from CLOCK_MONOTONIC.
 */
#include "platform/monotonic_clock.h"

#include <ctime>

MonotonicClock::time_point MonotonicClock::now() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The sum is in nanoseconds: 2 s and 5 ns give 2'000'000'005.
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}
