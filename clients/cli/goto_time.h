#pragma once

#include <string>
#include <string_view>

// A goto TIME as given on the command line, and the argument it becomes on the wire.
struct GotoTime {
  std::string sent;     // the argument to send; "" when refused
  std::string problem;  // why it is refused, naming the field or rule; "" when it can be sent
};

// The study's own form ("%d-%d-%dT%d:%d:%d", a fraction after it allowed) goes as it is; ISO
// text with a blank between date and time, without seconds or without a time goes in the
// study's form. Refused: anything else after the time, an offset or "Z" (the chart's time zone
// is not known here), a year outside 1..9999, and fields that name no date and time.
GotoTime ReadGotoTime(std::string_view given);
