#pragma once

// The only state that the host's thread and the server thread share, one per loaded library and
// common to every instance of the study in the process: the waiting target, the status texts,
// the progress of moves, whether a client waits on one, and how many charts the study is on. What either thread keeps
// for itself lives with its own code (server/server_control.h, study/replay_sync.h).

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/system_lock.h"
#include "protocol/progress_text.h"
#include "protocol/status_text.h"

struct SharedState {
  SharedState();

  // Guards the members from pending_target to progress_status; held for one dispatch or one copy.
  // The system's lock, not std::mutex: on Windows that one comes with a thread library of its own.
  SystemLock state_lock;
  // The "goto" argument waiting for the study; empty means none. [server writes, host takes]
  std::string pending_target;
  // The serial of the "goto" that stored pending_target, 0 once the study has taken it; it stays
  // with the text when the study puts a taken target back. Written under state_lock; atomic so
  // that a regular call sees that no goto waits without taking the lock.
  std::atomic<std::uint64_t> pending_serial{0};
  // Gotos stored, and the latest move that ended. [server counts gotos, host settles moves]
  Progress progress;
  // The last published status text; never empty. [host writes, server reads]
  std::string status_line;
  // The status that "progress" shows: the one last published by the chart that settled the
  // latest move, so that a wait reports where that chart is; status_line until a move settles.
  // A fixed buffer, so that publishing allocates nothing. [host writes, server reads]
  StatusText progress_status;
  // Set while a connection waits on a move, so that the study raises the settle signal only
  // then. [server writes, host reads]
  std::atomic<bool> move_wait_held{false};
  // The charts the study is on, for "info". [host writes, server reads]
  std::atomic<std::uint32_t> charts{0};
};

// Destroyed at unload in reverse order of declaration; no member's destructor waits for or ends
// a thread.
extern SharedState shared_state;

