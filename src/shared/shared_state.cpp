#include "shared/shared_state.h"

#include <cstring>

SharedState::SharedState() {
  status_line.reserve(kStatusTextCapacity);
  status_line = kInitialStatus;
  std::memcpy(progress_status.text, kInitialStatus, sizeof kInitialStatus);
}

SharedState shared_state;

