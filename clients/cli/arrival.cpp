/*
 * Judges from the study's replies whether a goto's move has ended. With "progress", JudgeMove
 * compares serials, while ProgressWaitMs and AnsweredAtOnce size and check each held question.
 * With "status" alone, WatchArrival records the state before the goto, and Arrived updates that
 * watch with each later reply.
 */
#include "cli/arrival.h"

MoveVerdict JudgeMove(std::uint64_t serial, const Progress& progress, const StudyStatus& status) {
  if (progress.settled > serial) return MoveVerdict::kSuperseded;
  if (progress.settled < serial) return MoveVerdict::kMoving;
  // The outcome belongs to the move numbered settled, so it counts only once the serials are
  // equal.
  switch (progress.outcome) {
    case MoveOutcome::kArrived: return status.has_position ? MoveVerdict::kArrived : MoveVerdict::kArrivedUnseen;
    case MoveOutcome::kDropped: return MoveVerdict::kDropped;
    case MoveOutcome::kOther: return MoveVerdict::kEndedOtherwise;
    case MoveOutcome::kNone: break;  // no study settles a move as none; wait for a real word
  }
  return MoveVerdict::kMoving;
}

int ProgressWaitMs(std::chrono::steady_clock::duration remaining) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  if (ms < 1) return 1;
  // Capped before the cast, so only a count within the cap is narrowed to int.
  return ms > kLongestProgressWaitMilliseconds ? kLongestProgressWaitMilliseconds : static_cast<int>(ms);
}

bool AnsweredAtOnce(int asked_ms, std::chrono::steady_clock::duration took) {
  // Doubling avoids a rounded half: for 5 ms asked, 2.4 ms is at once, 2.5 ms is not.
  return took * 2 < std::chrono::milliseconds(asked_ms);
}

ArrivalWatch WatchArrival(const StudyStatus& before_goto, const DateTimeFields& target) {
  ArrivalWatch watch;
  watch.target = target;
  watch.old_position_may_show = before_goto.has_position;
  return watch;
}

bool Arrived(ArrivalWatch& watch, const StudyStatus& status) {
  if (!status.has_position) {
    // An unknown text is no evidence that the old position has gone.
    if (status.understood) watch.old_position_may_show = false;
    return false;
  }
  if (status.position.year < 1) return false;
  // While the old position may show, a move that lands on another bar than the target is not
  // counted.
  return !watch.old_position_may_show || status.position == watch.target;
}
