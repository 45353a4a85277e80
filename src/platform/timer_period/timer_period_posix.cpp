#include "platform/timer_period.h"

// POSIX sleeps are as fine as their timer slack, 50 us by default: nothing to ask for.
FineTimerPeriod::FineTimerPeriod() : granted_(true) {}

FineTimerPeriod::~FineTimerPeriod() = default;
