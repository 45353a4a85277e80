#pragma once

#include "protocol/status_text.h"

// Whether the chart has arrived after a "goto". Until the study's next call takes the target,
// "status" still shows the position from before, so a position counts only when the status
// before the goto had none, when a status without a position has been seen since, or when it is
// the target itself.
struct ArrivalWatch {
  DateTimeFields target;
  bool old_position_may_show = false;
};

ArrivalWatch WatchArrival(const StudyStatus& before_goto, const DateTimeFields& target);

// Takes one status read after the goto; true once it shows the new position.
bool Arrived(ArrivalWatch& watch, const StudyStatus& status);
