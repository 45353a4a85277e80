#include "server/move_wait.h"

#include <mutex>

#include "shared/shared_state.h"

bool MoveInFlight(std::uint64_t& serial) {
  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  serial = shared_state.progress.queued;
  return shared_state.progress.settled < serial;
}

bool MoveEnded(std::uint64_t serial) {
  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  return shared_state.progress.settled >= serial;
}

MoveWaiter::MoveWaiter() { shared_state.move_waiter.store(true); }

MoveWaiter::~MoveWaiter() { shared_state.move_waiter.store(false); }
