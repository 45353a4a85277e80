#pragma once

#include <chrono>
#include <cstdint>

#include "protocol/progress_request.h"
#include "protocol/progress_text.h"
#include "protocol/status_text.h"

// How the move of this client's goto, serial N, stands in a "progress" reply. The study ends
// each move once (settled never goes back) and a newer goto cuts off the move in flight, so
// settled reaching N says it all.
enum class MoveVerdict {
  kMoving,          // settled < N: not ended yet
  kArrived,         // settled == N, arrived: the status of that same reply shows where
  kArrivedUnseen,   // settled == N, arrived, but that status has no position: the study's
                    // instance on another chart published it (the study is on several charts)
  kDropped,         // settled == N, dropped: the study could not read the target
  kEndedOtherwise,  // settled == N, with an outcome word this client does not know (a newer
                    // study's): the move has ended, not as arrived
  kSuperseded,      // settled > N: another goto came later and ended instead
};

MoveVerdict JudgeMove(std::uint64_t serial, const Progress& progress, const StudyStatus& status);

// MS for a wait with `remaining` left: rounded up, so that the wait does not end just before
// the deadline, and capped; at least 1, since "progress 0" answers at once.
int ProgressWaitMs(std::chrono::steady_clock::duration remaining);

// Whether a "progress MS" that found the move still going came back without having waited:
// a library that does not wait answers at once; one that waits answers after MS. Halfway
// between leaves room for a coarse timer on either side.
bool AnsweredAtOnce(int asked_ms, std::chrono::steady_clock::duration took);

// The fallback for a library without "progress": whether the chart has arrived, from "status"
// alone. Until the study's next call takes the target, "status" still shows the position from
// before, so a position counts only when the status before the goto had none, when a status
// without a position has been seen since, or when it is the target itself. A position before
// year 1 never counts: no target the client sends can lead there.
struct ArrivalWatch {
  DateTimeFields target;
  bool old_position_may_show = false;
};

ArrivalWatch WatchArrival(const StudyStatus& before_goto, const DateTimeFields& target);

// Takes one status read after the goto; true once it shows the new position.
bool Arrived(ArrivalWatch& watch, const StudyStatus& status);
