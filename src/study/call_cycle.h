#pragma once

#include "host/study_host_record.h"

// One call of the study, on the host's thread: selects input 0 and fetches the two persistent
// slots, then declares the study (defaults pass), stops the server (final call), or starts the
// server, syncs the replay and publishes the status (regular call).
void RunStudyCall(StudyHostRecord& record);

// The chart whose call settled the latest move, read only while a settled move is shown.
// [host thread only]
extern std::int32_t settled_chart;

