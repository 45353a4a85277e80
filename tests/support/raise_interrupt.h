#pragma once

// Asks this process to end as a user's Ctrl-C does: a SIGINT on POSIX; on Windows the console's
// Ctrl-C event, through the handler the program registered (console_event_windows.h). Once per
// process: a second one ends it, as platform/console.h says.
void RaiseInterrupt();
