/*
 * Holds a 1 ms timer period; a granted timeBeginPeriod must be matched by one timeEndPeriod of the
 * same value.
 */
#include "platform/timer_period.h"

#include <windows.h>
#include <timeapi.h>

namespace {

constexpr UINT kFinestPeriodMs = 1;

}  // namespace

FineTimerPeriod::FineTimerPeriod() : granted_(timeBeginPeriod(kFinestPeriodMs) == TIMERR_NOERROR) {}

FineTimerPeriod::~FineTimerPeriod() {
  if (granted_) timeEndPeriod(kFinestPeriodMs);
}
