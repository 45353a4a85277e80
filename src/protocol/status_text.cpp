/*
 * Prints the study's status text and reads it back. Printing formats six numbers into a fixed
 * buffer; reading cuts the text at the replay field, checks that the time part is bare digits
 * between separators, and only then has ReadTarget convert it. Callers must test `understood`
 * first, since a failed read can leave replay_on or part of the position set.
 */
#include "protocol/status_text.h"

#include <cstdio>

#include "protocol/target_reader.h"

namespace {

constexpr std::string_view kTimeField = "time=";
constexpr std::string_view kReplayField = " replay=";
constexpr std::string_view kNoPosition = "?";

// Digits, with a leading '-' only for the year.
bool IsPrintedNumber(std::string_view text, bool may_be_negative) {
  if (may_be_negative && text.starts_with('-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The position exactly as PositionText prints it: no blanks or '+' that ReadTarget would allow.
bool IsPrintedPosition(std::string_view text) {
  constexpr char kSeparators[] = "--T::";
  for (int field = 0; field < 6; ++field) {
    // The search for the year's end starts at offset 1, so that the '-' of "-044" counts as its
    // sign and not as a separator; the seconds run to the end of the text.
    const std::size_t end = field < 5 ? text.find(kSeparators[field], field == 0 ? 1 : 0) : text.size();
    if (end == std::string_view::npos || !IsPrintedNumber(text.substr(0, end), field == 0)) return false;
    text.remove_prefix(field < 5 ? end + 1 : end);
  }
  return true;
}

}  // namespace

StatusText NoPositionStatus(bool moving) {
  StatusText status;
  std::snprintf(status.text, sizeof status.text, "time=? replay=%s", moving ? "on" : "off");
  return status;
}

StatusText PositionStatus(const DateTimeFields& position) {
  StatusText status;
  // A 32-bit number prints as at most 11 characters, so the longest text has 5 + 66 + 5 + 10 = 86
  // and is not cut.
  std::snprintf(status.text, sizeof status.text, "time=%04d-%02d-%02dT%02d:%02d:%02d replay=on", position.year,
                position.month, position.day, position.hour, position.minute, position.second);
  return status;
}

std::string PositionText(const DateTimeFields& position) {
  char text[kStatusTextCapacity + 1];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", position.year, position.month, position.day,
                position.hour, position.minute, position.second);
  return text;
}

StudyStatus ReadStatus(std::string_view text) {
  StudyStatus status;
  const std::size_t replay_at = text.find(kReplayField);
  if (!text.starts_with(kTimeField) || replay_at == std::string_view::npos) return status;
  // The prefix holds no blank, so replay_at is at least 5 and the subtraction cannot wrap: in
  // "time=? replay=on" it is 6, which leaves one character.
  const std::string_view time = text.substr(kTimeField.size(), replay_at - kTimeField.size());
  const std::string_view replay = text.substr(replay_at + kReplayField.size());
  if (replay != "on" && replay != "off") return status;
  status.replay_on = replay == "on";
  if (time == kNoPosition) {
    status.understood = true;
    return status;
  }
  // The study shows a position only while a replay is present.
  if (!status.replay_on || !IsPrintedPosition(time)) return status;
  if (ReadTarget(time, status.position).numbers != 6) return status;  // a number past 32 bits
  status.understood = true;
  status.has_position = true;
  return status;
}
