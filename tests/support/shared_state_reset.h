#pragma once

#include <new>

#include "shared/shared_state.h"

// Every member of the shared state back to its value at load, as its constructor makes it, for
// tests that call the study or the server in process. Made anew rather than member by member, so
// that no member can be missed. Only where no server thread runs and no one holds state_lock: the
// lock is made anew too.
inline void ResetSharedState() {
  shared_state.~SharedState();
  new (&shared_state) SharedState();
}
