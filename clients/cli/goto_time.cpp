/*
 * Decides whether a goto TIME can be sent, and in which form. ReadGotoTime tries the study's own
 * reader first: text that yields six numbers is kept as typed once its tail has been checked,
 * while other text must match ReadIso to its end and is rewritten from the fields. Both paths then
 * go through one calendar check and one refusal of time zones. The small readers share a cursor,
 * `at`, which they move over what they accept.
 */
#include "cli/goto_time.h"

#include <cstdint>

#include "cli/reply_text.h"
#include "protocol/status_text.h"
#include "protocol/target_reader.h"

namespace {

constexpr std::int32_t kLastYear = 9999;

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `at`.
bool ReadDigits(std::string_view text, std::size_t& at, int count, std::int32_t& value) {
  // The length is checked once here, so the loop can index freely. A failure on a non-digit leaves
  // `at` partway through, so a caller that wants to go on afterwards passes a copy, as TakeOffset
  // does.
  if (at + static_cast<std::size_t>(count) > text.size()) return false;
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (!IsDigit(text[at])) return false;
    value = value * 10 + (text[at++] - '0');
  }
  return true;
}

bool Take(std::string_view text, std::size_t& at, char c) {
  // On a mismatch `at` stays put, which lets callers chain alternatives with ||.
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

void SkipFraction(std::string_view text, std::size_t& at) {
  // A digit must follow the mark. In "10:30:00." the lone point is therefore left over, and the
  // caller refuses the text.
  if (at + 1 < text.size() && (text[at] == '.' || text[at] == ',') && IsDigit(text[at + 1])) {
    at += 2;
    while (at < text.size() && IsDigit(text[at])) ++at;
  }
}

// "Z", or a sign, two digits and optionally two more after an optional ':'.
bool TakeOffset(std::string_view text, std::size_t& at) {
  if (Take(text, at, 'Z') || Take(text, at, 'z')) return true;
  // Copies of the cursor keep `at` unchanged when no offset is there. In "+05:30" the second copy
  // gets past the minutes and everything is taken; in "+05:" it fails, so only "+05" is taken and
  // the ':' remains for the caller to find.
  std::size_t i = at;
  std::int32_t ignored = 0;
  if (!(Take(text, i, '+') || Take(text, i, '-')) || !ReadDigits(text, i, 2, ignored)) return false;
  std::size_t minutes = i;
  Take(text, minutes, ':');
  if (ReadDigits(text, minutes, 2, ignored)) i = minutes;
  at = i;
  return true;
}

// What may follow the sixth number: a fraction, an offset, blanks.
enum class Tail { kNone, kOffset, kOther };

Tail ReadTail(std::string_view text, std::size_t at) {
  // The order matters: ".5+01:00 " is read as fraction, offset and blank, giving kOffset, while an
  // empty tail gives kNone.
  SkipFraction(text, at);
  const bool offset = TakeOffset(text, at);
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at != text.size()) return Tail::kOther;
  return offset ? Tail::kOffset : Tail::kNone;
}

// A year of four digits or more, so that 10000-01-01 is told it is past the last year rather
// than unreadable; nine at most keep it within 32 bits.
bool ReadYear(std::string_view text, std::size_t& at, std::int32_t& year) {
  std::size_t digits = 0;
  while (at + digits < text.size() && IsDigit(text[at + digits])) ++digits;
  return digits >= 4 && digits <= 9 && ReadDigits(text, at, static_cast<int>(digits), year);
}

// YYYY-MM-DD, then optionally 'T' or a blank and HH:MM, optionally :SS and a fraction, then
// optionally an offset; nothing else.
bool ReadIso(std::string_view text, DateTimeFields& f, bool& offset) {
  std::size_t at = 0;
  if (!ReadYear(text, at, f.year) || !Take(text, at, '-') || !ReadDigits(text, at, 2, f.month) ||
      !Take(text, at, '-') || !ReadDigits(text, at, 2, f.day)) {
    return false;
  }
  // Once the 'T' or blank is taken a time must follow, so "2024-01-05 " with a trailing blank
  // fails. A date alone leaves hour, minute and second in `f` as the caller passed them.
  if (Take(text, at, 'T') || Take(text, at, ' ')) {
    if (!ReadDigits(text, at, 2, f.hour) || !Take(text, at, ':') || !ReadDigits(text, at, 2, f.minute)) return false;
    if (Take(text, at, ':')) {
      if (!ReadDigits(text, at, 2, f.second)) return false;
      SkipFraction(text, at);
    }
  }
  offset = TakeOffset(text, at);
  return at == text.size();
}

std::string OutOfRange(const char* field, std::int32_t value, const char* range) {
  return std::string(field) + " " + std::to_string(value) + " is not " + range;
}

std::string CalendarProblem(const DateTimeFields& f) {
  if (f.year < 1) return "year " + std::to_string(f.year) + " is before year 1: no chart has data there";
  if (f.year > kLastYear) return "year " + std::to_string(f.year) + " is past 9999, the platform's last year";
  // The month has to pass before the day is looked at, because it indexes kMonthNames and goes to
  // DaysInMonth. For 2023-02-29 the text becomes "day 29 is not in February 2023, which has days 1
  // to 28".
  if (f.month < 1 || f.month > 12) return OutOfRange("month", f.month, "1 to 12");
  const std::int32_t days = DaysInMonth(f.year, f.month);
  if (f.day < 1 || f.day > days) {
    return "day " + std::to_string(f.day) + " is not in " + kMonthNames[f.month - 1] + " " + std::to_string(f.year) +
           ", which has days 1 to " + std::to_string(days);
  }
  if (f.hour < 0 || f.hour > 23) return OutOfRange("hour", f.hour, "0 to 23");
  if (f.minute < 0 || f.minute > 59) return OutOfRange("minute", f.minute, "0 to 59");
  // A leap second, written as 60, is refused too.
  if (f.second < 0 || f.second > 59) return OutOfRange("second", f.second, "0 to 59");
  return "";
}

GotoTime Refused(std::string problem) { return GotoTime{"", std::move(problem)}; }

std::string Quoted(std::string_view given) { return "TIME '" + Printable(given) + "'"; }

}  // namespace

GotoTime ReadGotoTime(std::string_view given) {
  // A line end would end the request early and send the rest as another command.
  if (given.find('\n') != std::string_view::npos) return Refused("TIME must not hold a line end");
  const std::string time_zone = Quoted(given) +
                                " has a time zone, and the chart's time zone is not known: pass the chart's own "
                                "time, as in 2024-01-05T10:30:00";
  DateTimeFields fields;
  const TargetRead read = ReadTarget(given, fields);
  bool offset = false;
  // Six numbers mean the study can read the text itself, even in a looser form than ISO such as
  // 2024-1-5T9:05:00. Only what follows `read.end` still needs judging.
  if (read.numbers == 6) {
    const Tail tail = ReadTail(given, read.end);
    if (tail == Tail::kOther) {
      return Refused(Quoted(given) + " has '" + Printable(given.substr(read.end)) +
                     "' after the time, which the study would ignore: pass the time alone, as in 2024-01-05T10:30:00");
    }
    offset = tail == Tail::kOffset;
  } else if (!ReadIso(given, fields, offset)) {
    return Refused("the study would drop " + Quoted(given) + ": it reads " + kTargetForm +
                   ", six whole numbers that fit in 32 bits, as in 2024-01-05T10:30:00 (also taken: a blank for "
                   "the T, no seconds, a date alone)");
  }
  const std::string problem = CalendarProblem(fields);
  // The calendar comes before the time zone, so 2024-02-30T10:00:00Z is refused for its day, not
  // for its "Z".
  if (!problem.empty()) return Refused(Quoted(given) + " names no date and time: " + problem);
  if (offset) return Refused(time_zone);
  return GotoTime{read.numbers == 6 ? std::string(given) : PositionText(fields), ""};
}
