#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A date and time as the study reads a "goto" target.
struct TargetTime {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;

  bool operator==(const TargetTime&) const = default;
};

// What the study reads: "%d-%d-%dT%d:%d:%d", as in 2024-01-05T10:30:00.
inline constexpr char kTargetForm[] = "YYYY-MM-DDTHH:MM:SS";

// Reads the six numbers from the front of `text` as the study does: each may follow white space
// and a sign, and must fit in 32 bits. Returns how many bytes they took, or 0 when `text` does
// not start with all six; what follows them is not looked at (the study ignores it).
std::size_t ReadTargetTime(std::string_view text, TargetTime& time);
