#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "platform/console.h"
#include "platform/interrupt_wake.h"

namespace {

volatile std::sig_atomic_t first_signal = 0;
InterruptWakeEnds wake;

// Only what a signal handler may do: a flag, and a byte into the pipe, if there is one, which
// stays unread.
void OnInterrupt(int signal_number) {
  if (first_signal == 0) first_signal = signal_number;
  const int saved = errno;
  const char byte = 1;
  if (wake.raised != kInvalidSocket && write(static_cast<int>(wake.raised), &byte, 1) < 0) {
    // Full already, which wakes every wait just the same.
  }
  errno = saved;
}

void Watch(int signal_number) {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // the second signal gets the default action
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void WatchForInterrupt() {
  if (wake.watched == kInvalidSocket) wake = MakeInterruptWake();
  Watch(SIGINT);
  Watch(SIGTERM);
}

bool InterruptRequested() { return first_signal != 0; }

Interruption InterruptionSeen() {
  switch (first_signal) {
    case SIGINT: return {128 + SIGINT, "SIGINT"};
    case SIGTERM: return {128 + SIGTERM, "SIGTERM"};
    default: return {};
  }
}

SocketHandle InterruptWake() { return wake.watched; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
