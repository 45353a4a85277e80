#include "shared/shared_state.h"

#include <cstring>
#include <new>

SharedState::SharedState() {
  status_line.reserve(kStatusTextCapacity);
  status_line = kInitialStatus;
  std::memcpy(progress_status.text, kInitialStatus, sizeof kInitialStatus);
}

SharedState shared_state;

void ResetSharedState() {
  // Made anew rather than member by member, so that no member can be missed.
  shared_state.~SharedState();
  new (&shared_state) SharedState();
}
