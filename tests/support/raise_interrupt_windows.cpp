/*
 * Raises Ctrl-C in the current process through RaiseConsoleEvent and drops the result.
 */
#include "support/console_event_windows.h"
#include "support/raise_interrupt.h"

void RaiseInterrupt() { RaiseConsoleEvent(GetCurrentProcess(), CTRL_C_EVENT); }
