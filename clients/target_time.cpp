/*
 * Reads a date and time from the front of a text without scanf or a locale. ReadTargetTime passes
 * one offset through the six fields, and ReadNumber moves it only past a number that fits.
 */
#include "clients/target_time.h"

#include <limits>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One %d at `at`; false when there is none or it does not fit in 32 bits.
bool ReadNumber(std::string_view text, std::size_t& at, std::int32_t& number) {
  std::size_t i = at;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return false;
  // This is 2147483648, one above the largest 32-bit value, because "-2147483648" still fits.
  // Without a minus it is refused after the loop.
  constexpr std::int64_t kLargestMagnitude = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;  // [0, kLargestMagnitude]
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checking after each digit keeps the 64-bit sum from overflowing, however long the number is.
    if (magnitude > kLargestMagnitude) return false;
  }
  if (!negative && magnitude == kLargestMagnitude) return false;
  number = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  at = i;
  return true;
}

}  // namespace

std::size_t ReadTargetTime(std::string_view text, TargetTime& time) {
  std::int32_t* const fields[] = {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second};
  constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
  std::size_t at = 0;
  for (std::size_t field = 0; field < 6; ++field) {
    if (field > 0) {
      if (at >= text.size() || text[at] != kSeparators[field - 1]) return 0;
      ++at;
    }
    // Fields read before a failure keep their new values, so `time` is complete only when the
    // result is not 0.
    if (!ReadNumber(text, at, *fields[field])) return 0;
  }
  return at;
}
