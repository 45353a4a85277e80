#pragma once

// The status text that "status" answers after "ok ": "time=? replay=off", "time=? replay=on", or
// the position form "time=2024-01-05T10:30:00 replay=on".

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/date_time_fields.h"

inline constexpr char kInitialStatus[] = "time=? replay=off";

// Every status text has at most this many characters, whatever the fields.
inline constexpr std::size_t kStatusTextCapacity = 95;

struct StatusText {
  char text[kStatusTextCapacity + 1];  // NUL-terminated
};

// "time=? replay=on" while the study moves the replay, else "time=? replay=off".
StatusText NoPositionStatus(bool moving);

// "time=%04d-%02d-%02dT%02d:%02d:%02d replay=on"; a year before 0 shows its sign within the four.
StatusText PositionStatus(const DateTimeFields& position);

// "%04d-%02d-%02dT%02d:%02d:%02d", the position as the status text shows it.
std::string PositionText(const DateTimeFields& position);

struct StudyStatus {
  bool understood = false;  // false for any text the study does not send
  bool has_position = false;
  DateTimeFields position;
  bool replay_on = false;
};

// Reads any text that NoPositionStatus or PositionStatus can make.
StudyStatus ReadStatus(std::string_view text);
