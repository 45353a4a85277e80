#pragma once

// The server thread's start and stop, on the host's thread. The study starts the server at its
// first regular call and stops it at its final call; the server thread only reads `running`.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/monotonic_clock.h"
#include "platform/server_io.h"

// The server thread as the thread facility reports it; id 0 means no thread is held.
struct ThreadSlot {
  std::uintptr_t handle = 0;
  std::uint32_t id = 0;
};

struct ServerControl {
  ~ServerControl();

  // Start latch and stop request. [host thread exchanges, server thread reads]
  std::atomic<bool> running{false};
  // [host thread only] Plain data: a thread still held at unload is let go of, never destroyed,
  // since destroying a live thread object would end the host's process.
  ThreadSlot thread;
  // The current server thread's signals (server_io.h), made before the thread, which is given
  // them as it starts; let go of once the stop has seen served, or the thread is let go of.
  // Null while no thread is held. [host thread makes and raises them]
  HeldSignals* held_signals = nullptr;
  // The port of the first start, which a start made again keeps; the serial of the latest start
  // and when it was made. [host thread only]
  std::int32_t port = 0;
  std::uint64_t starts = 0;
  MonotonicClock::time_point started_at;
  // The latest start whose thread has ended, by itself (its port taken, say) or by a stop.
  // [server thread raises it, host thread reads]
  std::atomic<std::uint64_t> ended_start{0};
};

// One per loaded library. Its destructor waits for and ends nothing: a thread still held (the
// library unloaded without a final call) is let go of, as at a stop that could not wait, and
// ends by itself or has ended; the later of the two closes what they shared.
extern ServerControl server_control;

// A server whose thread ended by itself is started again no sooner than this after its latest
// start: a port that another program holds is tried once a second until it is free.
inline constexpr std::chrono::seconds kRestartInterval{1};

// Starts the server thread on the low 16 bits of `port` unless `running` is already set; with it
// set, starts it again on the port of the first start once its thread has ended by itself and
// kRestartInterval has passed. Never waits. False when no server could be started: `running` is
// then cleared, so that the next call tries again rather than leave the study unreachable.
bool StartServer(std::int32_t port);

// How long the final call waits for the server thread: a thousand times what a stop takes
// (about a millisecond, natively and under Wine), so that only a thread held in a step of its
// own (an allocation, a page-in) is let go, and at most a second of the platform's thread,
// which makes the final call as a chart or the platform closes.
inline constexpr int kStopWaitMilliseconds = 1000;

// Clears `running`, wakes the server thread and waits until it has closed its sockets (the port is
// free) and touches no shared state any more; the rest of its end (on Windows the completions
// its closes cancelled awaited and their records freed, its signals closed, the system's sockets
// given up, the thread's exit) it finishes by itself, holding its reference on the library. A
// connected client is reset, a silent one too, so this returns promptly. A thread not that far within
// kStopWaitMilliseconds is let go: it ends by itself later, and the slot is free for the next
// StartServer.
void StopServer();

// Raises the settle signal while a connection waits on a move; with no one waiting it costs one
// atomic load. Takes no lock and allocates nothing, so the study may call it after any settle.
void WakeMoveWait();
