#pragma once

#include <cstdint>

// Waits in tests: the clock, and a port that starts or stops accepting.

// True while something accepts connections at `port`.
bool PortAccepts(std::int32_t port);

// Waits until nothing accepts at `port` any more, for up to `wait_ms`.
bool PortCloses(std::int32_t port, int wait_ms = 3000);

// The milliseconds of a steady clock, for waits in tests.
std::int64_t NowMilliseconds();

// Sleeps this thread.
void SleepMilliseconds(int milliseconds);
