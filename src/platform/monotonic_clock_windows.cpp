#include "platform/monotonic_clock.h"

#include <windows.h>

// The performance counter never fails from Windows XP on. Whole seconds and the rest apart, so
// that the product stays within 64 bits.
MonotonicClock::time_point MonotonicClock::now() noexcept {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  const auto seconds = counter.QuadPart / frequency.QuadPart;
  const auto rest = counter.QuadPart % frequency.QuadPart;
  return time_point(duration(seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency.QuadPart));
}
