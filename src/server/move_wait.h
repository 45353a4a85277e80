#pragma once

#include <cstdint>

// "progress MS" (protocol/progress_request.h): the reply waits until the move of the latest goto
// stored has ended, or MS milliseconds have passed.

struct MoveWait {
  std::uint64_t serial = 0;  // the latest goto when the request was read
  int milliseconds = 0;
};

// True, with `serial` the latest goto stored, while that goto's move has not ended.
bool MoveInFlight(std::uint64_t& serial);

bool MoveEnded(std::uint64_t serial);

// Marks a connection waiting on a move for as long as it lives, so that the study raises the
// settle signal only then.
class MoveWaiter {
 public:
  MoveWaiter();
  ~MoveWaiter();
  MoveWaiter(const MoveWaiter&) = delete;
  MoveWaiter& operator=(const MoveWaiter&) = delete;
};
