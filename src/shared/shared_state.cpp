#include "shared/shared_state.h"

#include "protocol/status_text.h"

SharedState::SharedState() {
  status_line.reserve(kStatusTextCapacity);
  status_line = kInitialStatus;
}

SharedState shared_state;
