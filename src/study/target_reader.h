#pragma once

#include <cstdint>
#include <string_view>

// The six numbers of a "goto" target in the form "%d-%d-%dT%d:%d:%d": each may follow white
// space and a sign; text after the sixth is ignored.
struct TargetFields {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

// How many of the six numbers were read, in order, before the first mismatch. A number that
// does not fit in 32 bits counts as not read, and so ends the reading.
int ReadTarget(std::string_view text, TargetFields& fields);
