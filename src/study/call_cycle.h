#pragma once

#include "host/study_host_record.h"

// One call of the study, on the host's thread: selects input 0 and fetches the two persistent
// slots, then declares the study (defaults pass), stops the server (final call), or starts the
// server, syncs the replay and publishes the status (regular call).
void RunStudyCall(StudyHostRecord& record);

// The study's process-wide state back to its value at load: the shared state, the launch the
// replay sync waits to see run, the charts counted and the chart that settled the latest move.
// For tests that call the study in process, between tests. Only where no server thread runs: after
// a final call that saw the server thread done with its sockets and the shared state, or before
// any regular call.
void ResetStudyState();
