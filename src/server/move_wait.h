#pragma once

#include <cstdint>

// A move wait: a "progress MS" (protocol/progress_request.h) whose reply the connection holds
// until the move of the latest goto stored has ended, or MS milliseconds have passed.
struct MoveWait {
  std::uint64_t serial = 0;  // the latest goto when the request was read
  int milliseconds = 0;
};

// Takes the latest goto stored as the wait's serial; true while that goto's move has not ended,
// so that the reply is to be held.
bool StartMoveWait(MoveWait& wait);

// Whether the move the wait is for has ended.
bool MoveWaitOver(const MoveWait& wait);

// Raised for as long as it lives, while a connection holds a move wait, so that the study raises
// the settle signal (WakeMoveWait) only then.
class MoveWaitFlag {
 public:
  MoveWaitFlag();
  ~MoveWaitFlag();
  MoveWaitFlag(const MoveWaitFlag&) = delete;
  MoveWaitFlag& operator=(const MoveWaitFlag&) = delete;
};
