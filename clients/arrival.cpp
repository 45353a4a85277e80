/*
 * Remembers whether a position was showing before a goto, then tests each later status until a
 * position can count as the new one.
 */
#include "clients/arrival.h"

ArrivalWatch WatchArrival(const StudyStatus& before_goto, const DateTimeFields& target) {
  ArrivalWatch watch;
  watch.target = target;
  watch.old_position_may_show = before_goto.has_position;
  return watch;
}

bool Arrived(ArrivalWatch& watch, const StudyStatus& status) {
  if (!status.has_position) {
    watch.old_position_may_show = false;
    return false;
  }
  return !watch.old_position_may_show || status.position == watch.target;
}
