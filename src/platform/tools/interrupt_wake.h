#pragma once

// What every wait of client_sockets watches beside its socket, so that a request to end
// (console.h) ends it at once however close to the wait it came: readable from that request on,
// for good. On POSIX a pipe's read end, which the signal handler writes; on Windows a UDP socket
// on 127.0.0.1 connected to itself, to which the console's handler thread sends. kInvalidSocket
// until WatchForInterrupt has made it, and for good when the system could not make it.

#include <algorithm>
#include <chrono>

#include "platform/console.h"
#include "platform/monotonic_clock.h"
#include "platform/sockets.h"

SocketHandle InterruptWake();

// The wake's two ends: `watched` for the waits, `raised` for the request to end. One socket on
// Windows. Both kInvalidSocket when the system could not make them. In a file of its own, so that
// a program can link a maker of its own in its place (a test's that fails).
struct InterruptWakeEnds {
  SocketHandle watched = kInvalidSocket;
  SocketHandle raised = kInvalidSocket;
};
InterruptWakeEnds MakeInterruptWake();

// How long a wait without a wake sleeps at most before it looks at InterruptRequested again: a
// request to end then ends it that much later at most. No thread but the waiting one may close or
// reset its socket under the wait (closesocket's rule on Windows), so the wait looks itself.
inline constexpr int kInterruptLookMs = 50;

// The system's wait `wait(timeout_ms)` (ready count, 0 when the time passed, <0 on failure; it
// sets `stopped` when it saw the wake) made for `timeout_ms` (-1: no bound), ending with `stopped`
// on a request to end: one wait beside the wake, or without one, waits of kInterruptLookMs at most
// with a look at InterruptRequested before each.
template <typename Wait>
int WaitWatchingInterrupt(int timeout_ms, bool& stopped, Wait wait) {
  stopped = false;
  if (InterruptWake() != kInvalidSocket) return wait(timeout_ms);
  const MonotonicClock::time_point deadline = MonotonicClock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    if (InterruptRequested()) {
      stopped = true;
      return 0;
    }
    int slice = kInterruptLookMs;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicClock::now()).count();
      if (left <= 0) return 0;
      slice = static_cast<int>(std::min<decltype(left)>(left, kInterruptLookMs));
    }
    const int ready = wait(slice);
    if (ready != 0 || stopped) return ready;
  }
}
