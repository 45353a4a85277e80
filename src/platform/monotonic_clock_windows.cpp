#include "platform/monotonic_clock.h"

#include <windows.h>

namespace {

LONGLONG AskCounterFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

// Fixed at boot, so asked once, as the library loads.
const LONGLONG counter_frequency = AskCounterFrequency();

}  // namespace

// The performance counter never fails from Windows XP on. Whole seconds and the rest apart, so
// that the product stays within 64 bits.
MonotonicClock::time_point MonotonicClock::now() noexcept {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const auto seconds = counter.QuadPart / counter_frequency;
  const auto rest = counter.QuadPart % counter_frequency;
  return time_point(duration(seconds * 1'000'000'000 + rest * 1'000'000'000 / counter_frequency));
}
