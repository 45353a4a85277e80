/*
 * Tests a port by opening a loopback connection to it, and times waits on MonotonicClock.
 */
#include "support/waits.h"

#include <chrono>
#include <thread>

#include "platform/client_sockets.h"
#include "platform/monotonic_clock.h"

std::int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(MonotonicClock::now().time_since_epoch()).count();
}

void SleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool PortAccepts(std::int32_t port) { return OpenLoopbackConnection(port).valid(); }

bool PortCloses(std::int32_t port, int wait_ms) {
  const std::int64_t deadline = NowMilliseconds() + wait_ms;
  // The port is tried before the clock is read, so even a wait_ms of 0 gets one try.
  while (PortAccepts(port)) {
    if (NowMilliseconds() >= deadline) return false;
    SleepMilliseconds(10);
  }
  return true;
}
