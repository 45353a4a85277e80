#pragma once

#include <cstdint>
#include <string_view>

// "progress MS": the reply waits until the move of the latest goto stored has ended, or MS
// milliseconds have passed.
inline constexpr int kLongestMoveWaitMilliseconds = 60000;

struct MoveWait {
  std::uint64_t serial = 0;  // the latest goto when the request was read
  int milliseconds = 0;
};

// True for "progress MS" with MS of 1 to 6 decimal digits and not 0; `milliseconds` is MS, at
// most kLongestMoveWaitMilliseconds. Every other line is answered at once.
bool ReadMoveWait(std::string_view line, int& milliseconds);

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
