// Linked into a test program in place of the platform's maker of the interrupt wake
// (platform/interrupt_wake.h): the wake can never be made, as when the system has no socket or
// pipe to spare.

#include "platform/interrupt_wake.h"

InterruptWakeEnds MakeInterruptWake() { return {}; }
