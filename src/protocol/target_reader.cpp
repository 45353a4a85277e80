/*
 * Reads a target from left to right with one offset, putting each number straight into its field.
 * On a mismatch the fields already read keep their new values and the later ones stay as the
 * caller left them.
 */
#include "protocol/target_reader.h"

#include <cstdint>
#include <limits>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one %d at `at`; kComplete when read (at past it), else why not, with `digits` where the
// digits of a number too large begin (at unchanged).
TargetStop ReadNumber(std::string_view text, std::size_t& at, std::int32_t& number, std::size_t& digits) {
  std::size_t i = at;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return TargetStop::kNoNumber;
  digits = i;
  // 2147483648 fits only as a negative number, so the loop lets it through and the sign decides
  // afterwards. Testing after every digit also keeps the 64-bit magnitude from overflowing,
  // however many digits come.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;  // [0, kLimit]
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) return TargetStop::kNumberTooLarge;
  }
  if (!negative && magnitude == kLimit) return TargetStop::kNumberTooLarge;
  number = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  at = i;
  return TargetStop::kComplete;
}

}  // namespace

TargetRead ReadTarget(std::string_view text, DateTimeFields& fields) {
  std::int32_t* const in_order[] = {&fields.year, &fields.month,  &fields.day,
                                    &fields.hour, &fields.minute, &fields.second};
  TargetRead read;
  std::size_t at = 0;
  for (; read.numbers < 6; ++read.numbers) {
    if (read.numbers > 0) {
      if (at >= text.size() || text[at] != kTargetSeparators[read.numbers - 1]) {
        read.stop = TargetStop::kNoSeparator;
        read.stopped_at = at;
        break;
      }
      // A number's failure is thus reported past its separator: "2024-" gives numbers 1, end 4 and
      // stopped_at 5. A second '-' here is a sign, so "2024--5" reads the month as -5.
      ++at;
    }
    std::size_t digits = at;
    read.stop = ReadNumber(text, at, *in_order[read.numbers], digits);
    if (read.stop != TargetStop::kComplete) {
      read.stopped_at = read.stop == TargetStop::kNumberTooLarge ? digits : at;
      break;
    }
    read.end = at;
  }
  return read;
}
