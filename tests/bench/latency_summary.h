#pragma once

#include <cstdint>
#include <vector>

// Median and 99th percentile of a set of measured durations, in microseconds.
struct LatencySummary {
  double median_us = 0;
  double p99_us = 0;
};

LatencySummary Summarize(std::vector<std::int64_t> nanoseconds);

// Nanoseconds of a steady clock.
std::int64_t NowNanoseconds();
