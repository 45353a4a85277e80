#pragma once

// What a console program needs of its platform: a clean stop when asked to end, and whether its
// output goes to a terminal, where a line can be redrawn in place.

// From now on the first request to end (SIGINT or SIGTERM on POSIX; Ctrl-C, Ctrl-Break or the
// console's closing on Windows, and Wine passes a SIGINT on as Ctrl-C) only records itself:
// InterruptRequested reads it, and every wait of client_sockets.h ends with kStopped, then and
// later: at once, or within kInterruptLookMs (interrupt_wake.h) when the system had nothing to
// make the wake with. A second one ends the process as if nothing were watching. A closing
// console ends the process a few seconds later whatever it does, so a program exits soon on it.
void WatchForInterrupt();

bool InterruptRequested();

// The first request to end, for a program that exits on it as shells expect.
struct Interruption {
  int exit_status = 0;    // 128 + the signal: 130 for SIGINT, Ctrl-C and Ctrl-Break, 143 for SIGTERM
                          // and the console's closing; 0 before any
  const char* name = "";  // "SIGINT", "SIGTERM", "Ctrl-C", "Ctrl-Break", "the console's closing"
};

Interruption InterruptionSeen();

// True when standard output is a terminal (on Windows: a console).
bool StdoutIsTerminal();
