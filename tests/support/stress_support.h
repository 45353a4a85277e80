#pragma once

#include <cstdint>
#include <functional>

#include "substitute/substitute_host.h"

// Writes `total_bytes` of 'x' with no line end to 127.0.0.1 at `port`, 64 KiB per write, and
// calls `after_each_write` after every write that went through. Returns how many bytes the
// connection took before a write failed.
std::int64_t StreamWithoutLineEnd(std::int32_t port, std::int64_t total_bytes,
                                  const std::function<void()>& after_each_write);

struct CycleOutcome {
  int pings = 0;  // cycles in which a client asked
  int pongs = 0;  // of those, the ones answered "ok pong"
};

// Starts the server with a regular call of the study and stops it with a final call, `cycles`
// times; in every `ping_every`-th cycle a client pings the server in between.
CycleOutcome RunStartStopCycles(SimChart& chart, std::int32_t port, int cycles, int ping_every);
