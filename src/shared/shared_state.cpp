#include "shared/shared_state.h"

SharedState::SharedState() {
  status_line.reserve(kStatusCapacity);
  status_line = kInitialStatus;
}

SharedState shared_state;
