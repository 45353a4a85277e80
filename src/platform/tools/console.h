#pragma once

// What a console program needs of its platform: a clean stop on Ctrl-C, and whether its output
// goes to a terminal, where a line can be redrawn in place.

// From now on the first Ctrl-C (SIGINT or SIGTERM on POSIX; CTRL_C_EVENT or CTRL_BREAK_EVENT on
// Windows, which is also how Wine passes on a SIGINT) only sets the flag that InterruptRequested
// reads. A second one ends the process as if nothing were watching.
void WatchForInterrupt();

bool InterruptRequested();

// True when standard output is a terminal (on Windows: a console).
bool StdoutIsTerminal();
