#include "server/move_wait.h"

#include <mutex>

#include "protocol/wire_words.h"
#include "shared/shared_state.h"

namespace {

constexpr std::size_t kMostWaitDigits = 6;

}  // namespace

bool ReadMoveWait(std::string_view line, int& milliseconds) {
  if (!line.starts_with(kProgressWord) || line.size() <= kProgressWord.size() + 1 ||
      line[kProgressWord.size()] != ' ') {
    return false;
  }
  const std::string_view digits = line.substr(kProgressWord.size() + 1);
  if (digits.size() > kMostWaitDigits) return false;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');  // [0, 999999]
  }
  if (value == 0) return false;
  milliseconds = value < kLongestMoveWaitMilliseconds ? value : kLongestMoveWaitMilliseconds;
  return true;
}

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
