#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/date_time_fields.h"

// The form the study reads a "goto" target in: "%d-%d-%dT%d:%d:%d".
inline constexpr char kTargetForm[] = "YYYY-MM-DDTHH:MM:SS";

// What goes between the six numbers: "-", "-", "T", ":", ":".
inline constexpr char kTargetSeparators[] = {'-', '-', 'T', ':', ':'};

// Why a reading ended before the sixth number.
enum class TargetStop {
  kComplete,        // all six were read
  kNoSeparator,     // the separator before the next number is not at `stopped_at`
  kNoNumber,        // no number begins at `stopped_at` (after white space and a sign)
  kNumberTooLarge,  // the next number's digits, from `stopped_at`, do not fit in 32 bits
};

struct TargetRead {
  int numbers = 0;      // how many of the six were read, in order, before the first mismatch
  std::size_t end = 0;  // the offset just past the last number read
  TargetStop stop = TargetStop::kComplete;
  std::size_t stopped_at = 0;  // where the reading stopped, as `stop` says
};

// Reads the six numbers of a target: each may follow white space and a sign; text after the
// sixth is ignored. A number that does not fit in 32 bits counts as not read, and so ends the
// reading. A target with fewer than six is one the study drops.
TargetRead ReadTarget(std::string_view text, DateTimeFields& fields);
