#pragma once

// The study's process-wide state, one per loaded library and common to every instance of the
// study in the process: what the host's thread and the server thread share, and beside it what
// the host's thread alone keeps across calls, marked [host thread only].

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/progress_text.h"
#include "protocol/status_text.h"

// A socket handle as one word; all bits set is INVALID_SOCKET.
inline constexpr std::uintptr_t kNoSocket = ~std::uintptr_t{0};

// No signal: neither an eventfd nor a Windows event handle has all bits set.
inline constexpr std::uintptr_t kNoSignal = ~std::uintptr_t{0};

// The server thread as the thread facility reports it; id 0 means no thread is held.
struct ThreadSlot {
  std::uintptr_t handle = 0;
  std::uint32_t id = 0;
};

struct SharedState {
  SharedState();

  // Guards the members from pending_target to settled_chart; held for one dispatch or one copy.
  std::mutex state_lock;
  // The "goto" argument waiting for the study; empty means none. [server writes, host takes]
  std::string pending_target;
  // The serial of the "goto" that stored pending_target, 0 once the study has taken it; it stays
  // with the text when the study puts a taken target back.
  std::uint64_t pending_serial = 0;
  // Gotos stored, and the latest move that ended. [server counts gotos, host settles moves]
  Progress progress;
  // The last published status text; never empty. [host writes, server reads]
  std::string status_line;
  // The status that "progress" shows: the one last published by the chart that settled the
  // latest move, so that a wait reports where that chart is; status_line until a move settles.
  // A fixed buffer, so that publishing allocates nothing. [host writes, server reads]
  StatusText progress_status;
  // The chart whose call settled the latest move. [host thread only]
  std::int32_t settled_chart = 0;
  // Start latch and stop request, with stop_signal to wake the server. [host exchanges, server reads]
  std::atomic<bool> server_running{false};
  // The current server's listening socket, or kNoSocket once that server has closed it.
  // [server thread writes; it alone closes the socket]
  std::atomic<std::uintptr_t> listen_socket{kNoSocket};
  // [host thread only] Plain data: a thread still held at unload is left to run or lie, since
  // destroying a live thread object would end the host's process.
  ThreadSlot server_thread;
  // The stop signal of the current server thread, made before the thread and closed once it has
  // been waited for; kNoSignal otherwise. [host thread writes; the server thread waits on it]
  std::uintptr_t stop_signal = kNoSignal;
  // Raised by the study when it settles a move while a client waits on one (move_waiter), made
  // and closed with stop_signal. [host thread raises; the server thread waits on it and clears it]
  std::uintptr_t settle_signal = kNoSignal;
  std::atomic<bool> move_waiter{false};
  // The target whose replay the study launched last and has not yet seen run: its serial (0 for
  // none) and the chart it went to. [host thread only]
  std::uint64_t launched_serial = 0;
  std::int32_t launched_chart = 0;
};

// Destroyed at unload in reverse order of declaration; no member's destructor waits for or ends
// a thread.
extern SharedState shared_state;
