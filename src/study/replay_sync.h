#pragma once

#include <cstddef>
#include <cstdint>

#include "host/study_host_record.h"

inline constexpr std::int32_t kNoReplay = 0;
inline constexpr std::int32_t kReplayRunning = 1;
inline constexpr std::int32_t kReplayPaused = 2;

// Room for every status text and its NUL.
inline constexpr std::size_t kStatusTextBytes = 96;

struct StatusText {
  char text[kStatusTextBytes];
};

// One regular call's replay work: pauses a replay it launched once the host runs it, applies the
// waiting "goto" target (stopping a present replay first, launching at the target once none is),
// and returns the status text. Calls host operations only outside state_lock.
StatusText SyncReplay(StudyHostRecord& record, std::int32_t& replay_armed, HostDateTime& last_replay_time);
