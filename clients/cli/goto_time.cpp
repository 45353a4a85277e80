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

constexpr const char* kFieldNames[] = {"year", "month", "day", "hour", "minute", "second"};

std::size_t DigitsAt(std::string_view text, std::size_t at) {
  std::size_t digits = 0;
  while (at + digits < text.size() && IsDigit(text[at + digits])) ++digits;
  return digits;
}

// Built by insert and append: GCC 12 at -O3 warns falsely (-Wrestrict) of "'" + a std::string here.
std::string Rest(std::string_view text, std::size_t at) {
  std::string quoted = Printable(text.substr(at));
  quoted.insert(0, 1, '\'');
  quoted.push_back('\'');
  return quoted;
}

// Reads ISO text: YYYY-MM-DD, then optionally 'T' or a blank and HH:MM, optionally :SS and a
// fraction, then optionally an offset; nothing else. The year has four digits or more, so that
// 10000-01-01 is told it is past the last year rather than unreadable; nine at most keep it
// within 32 bits. Returns "" when read, else where and why the reading stopped.
std::string ReadIso(std::string_view text, DateTimeFields& f, bool& offset) {
  std::size_t at = 0;
  int field = 0;  // the next of kFieldNames
  std::int32_t* const in_order[] = {&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second};
  // The next field, of `fewest` to `most` digits.
  const auto number = [&](std::size_t fewest, std::size_t most) -> std::string {
    const std::size_t digits = DigitsAt(text, at);
    const char* name = kFieldNames[field];
    if (digits == 0) {
      return at == text.size() ? std::string("it ends where the ") + name + " belongs"
                               : Rest(text, at) + " stands where the " + name + " belongs";
    }
    if (digits < fewest || digits > most) {
      const std::string wanted =
          fewest == most ? std::to_string(fewest) : std::to_string(fewest) + " to " + std::to_string(most);
      return std::string("its ") + name + " '" + std::string(text.substr(at, digits)) + "' has " +
             std::to_string(digits) + (digits == 1 ? " digit" : " digits") + ", not " + wanted;
    }
    ReadDigits(text, at, static_cast<int>(digits), *in_order[field++]);
    return "";
  };
  const auto separator = [&](char c) -> std::string {
    if (Take(text, at, c)) return "";
    const std::string after = std::string(" the ") + kFieldNames[field - 1];
    return at == text.size() ? "it ends after" + after
                             : Rest(text, at) + " follows" + after + ", where '" + std::string(1, c) + "' belongs";
  };
  std::string miss = number(4, 9);
  if (miss.empty()) miss = separator('-');
  if (miss.empty()) miss = number(2, 2);
  if (miss.empty()) miss = separator('-');
  if (miss.empty()) miss = number(2, 2);
  if (!miss.empty()) return miss;
  if (Take(text, at, 'T') || Take(text, at, ' ')) {
    miss = number(2, 2);
    if (miss.empty()) miss = separator(':');
    if (miss.empty()) miss = number(2, 2);
    if (miss.empty() && Take(text, at, ':')) {
      miss = number(2, 2);
      SkipFraction(text, at);
    }
    if (!miss.empty()) return miss;
  }
  offset = TakeOffset(text, at);
  if (at == text.size()) return "";
  return Rest(text, at) + " follows the " + kFieldNames[field - 1];
}

// How the study's own reading of `text` stops short of six numbers.
std::string StudyFormMiss(std::string_view text, const TargetRead& read) {
  const int numbers = read.numbers;
  const std::string count = numbers == 0 ? "none of its six numbers" : std::to_string(numbers) + " of its six numbers";
  const std::size_t at = read.stopped_at;
  if (read.stop == TargetStop::kNoSeparator) {
    const std::string after = std::string(" the ") + kFieldNames[numbers - 1];
    if (at == text.size()) return count + ": it ends after" + after;
    return count + ": " + Rest(text, at) + " follows" + after + ", where '" +
           std::string(1, kTargetSeparators[numbers - 1]) + "' belongs";
  }
  const char* name = kFieldNames[numbers];
  if (read.stop == TargetStop::kNumberTooLarge) {
    return count + ": its " + name + " '" + std::string(text.substr(at, DigitsAt(text, at))) +
           "' does not fit in 32 bits";
  }
  if (at == text.size()) return count + ": it ends where the " + std::string(name) + " belongs";
  return count + ": " + Rest(text, at) + " stands where the " + name + " belongs";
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
  if (read.numbers == 6) {
    const Tail tail = ReadTail(given, read.end);
    if (tail == Tail::kOther) {
      return Refused(Quoted(given) + " has '" + Printable(given.substr(read.end)) +
                     "' after the time, which the study would ignore: pass the time alone, as in 2024-01-05T10:30:00");
    }
    offset = tail == Tail::kOffset;
  } else if (const std::string iso = ReadIso(given, fields, offset); !iso.empty()) {
    // Neither form takes it, so say how each read it: 2024-1-5T9:30:0 is the study's own, whose
    // numbers have any width, while 2024-01-05T9:30 is neither.
    if (given.empty()) return Refused("TIME is empty: the study reads " + std::string(kTargetForm));
    return Refused("the study would drop " + Quoted(given) + ". Read in its form, " + kTargetForm +
                   " (six whole numbers of any width that fit in 32 bits, as 2024-1-5T9:30:0), it has " +
                   StudyFormMiss(given, read) +
                   ". Read as ISO text, whose fields have two digits (the year four) and which may have a blank "
                   "for the T and leave out the seconds or the time (2024-01-05 09:30), " +
                   iso);
  }
  const std::string problem = CalendarProblem(fields);
  if (!problem.empty()) return Refused(Quoted(given) + " names no date and time: " + problem);
  if (offset) return Refused(time_zone);
  return GotoTime{read.numbers == 6 ? std::string(given) : PositionText(fields), ""};
}
