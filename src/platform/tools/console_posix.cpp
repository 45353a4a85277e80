/*
 * Turns an interrupt into a flag that the program looks at when it is ready to stop.
 */
#include "platform/console.h"

#include <csignal>
#include <unistd.h>

namespace {

// Of a type and volatile, so that a handler may write it while the program reads it.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void Watch(int signal_number) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // the second signal gets the default action
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void WatchForInterrupt() {
  Watch(SIGINT);
  Watch(SIGTERM);
}

bool InterruptRequested() { return interrupted != 0; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
