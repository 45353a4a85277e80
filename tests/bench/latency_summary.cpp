/*
 * Sorts its own copy of the samples and picks percentiles by rank, turning nanoseconds into
 * microseconds.
 */
#include "bench/latency_summary.h"

#include <algorithm>
#include <chrono>

#include "platform/monotonic_clock.h"

namespace {

double PercentileMicroseconds(const std::vector<std::int64_t>& sorted, double fraction) {
  // Truncates to a real sample, without interpolation: 40 samples at 0.99 give 38.61, so index 38.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return static_cast<double>(sorted[index]) / 1000.0;
}

}  // namespace

LatencySummary Summarize(std::vector<std::int64_t> nanoseconds) {
  // With no samples, size() - 1 would wrap around.
  if (nanoseconds.empty()) return {};
  std::sort(nanoseconds.begin(), nanoseconds.end());
  return {PercentileMicroseconds(nanoseconds, 0.5), PercentileMicroseconds(nanoseconds, 0.99)};
}

std::int64_t NowNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(MonotonicClock::now().time_since_epoch()).count();
}
