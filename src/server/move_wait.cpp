/*
 * Compares the goto serials in the shared progress under state_lock, to tell whether a move is
 * still awaited.
 */
#include "server/move_wait.h"

#include <mutex>

#include "shared/shared_state.h"

bool StartMoveWait(MoveWait& wait) {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  wait.serial = shared_state.progress.queued;
  return shared_state.progress.settled < wait.serial;
}

bool MoveWaitOver(const MoveWait& wait) {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  // Not an equality test: a wait for serial 5 is also over when settled has gone on to 7.
  return shared_state.progress.settled >= wait.serial;
}

MoveWaitFlag::MoveWaitFlag() { shared_state.move_wait_held.store(true); }

MoveWaitFlag::~MoveWaitFlag() { shared_state.move_wait_held.store(false); }
