#pragma once

#include <cstdint>

#include "host/study_host_record.h"
#include "protocol/progress_text.h"
#include "protocol/status_text.h"

// What one regular call has to publish: the status text of its chart and, when a move ended in
// this call, which one and how.
struct CallOutcome {
  StatusText status;
  std::int32_t chart = 0;
  std::uint64_t settled_serial = 0;  // 0: no move ended
  MoveOutcome settled_as = MoveOutcome::kNone;
};

// What the replay sync keeps across calls, common to every chart of the process: the target whose
// replay it launched last and has not yet seen run, by its serial (0 for none) and the chart it
// went to. [host thread only]
struct ReplaySyncState {
  std::uint64_t launched_serial = 0;
  std::int32_t launched_chart = 0;
};

extern ReplaySyncState replay_sync_state;

// One regular call's replay work: pauses a replay it launched once the host runs it, applies the
// waiting "goto" target (stopping a present replay first, launching at the target once none is),
// and returns the status text and any move that ended. Calls host operations only outside
// state_lock, and allocates nothing.
CallOutcome SyncReplay(StudyHostRecord& record, std::int32_t& replay_armed, HostDateTime& last_replay_time);
