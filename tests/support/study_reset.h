#pragma once

#include "study/call_cycle.h"
#include "study/chart_count.h"
#include "study/replay_sync.h"
#include "support/shared_state_reset.h"

// The study's process-wide state back to its value at load, for tests that call the study in
// process, between tests: the shared state, the launch the replay sync waits to see run, the
// charts counted and the chart that settled the latest move. Only where no server thread runs:
// after a final call that saw the server thread done with its sockets and the shared state, or
// before any regular call.
inline void ResetStudyState() {
  ResetSharedState();
  replay_sync_state = ReplaySyncState{};
  chart_count = ChartCount{};
  settled_chart = 0;
}
