#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/date_time_fields.h"

// The form the study reads a "goto" target in: "%d-%d-%dT%d:%d:%d".
inline constexpr char kTargetForm[] = "YYYY-MM-DDTHH:MM:SS";

struct TargetRead {
  int numbers = 0;      // how many of the six were read, in order, before the first mismatch
  std::size_t end = 0;  // the offset just past the last number read
};

// Reads the six numbers of a target: each may follow white space and a sign; text after the
// sixth is ignored. A number that does not fit in 32 bits counts as not read, and so ends the
// reading. A target with fewer than six is one the study drops.
TargetRead ReadTarget(std::string_view text, DateTimeFields& fields);
