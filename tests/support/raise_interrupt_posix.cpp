/*
 * Signals the whole process by its own pid, not just the calling thread.
 */
#include <signal.h>
#include <unistd.h>

#include "support/raise_interrupt.h"

void RaiseInterrupt() { kill(getpid(), SIGINT); }
