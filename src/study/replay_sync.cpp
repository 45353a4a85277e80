#include "study/replay_sync.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "shared/date_time.h"
#include "shared/shared_state.h"
#include "study/target_reader.h"

namespace {

// Swaps rather than copies both ways, so the host's thread neither allocates nor can fail here.
std::string TakePendingTarget() {
  std::string taken;
  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  taken.swap(shared_state.pending_target);
  return taken;
}

// A target that the server stored since the take is newer and wins.
void PutTargetBack(std::string& taken) {
  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  if (shared_state.pending_target.empty()) shared_state.pending_target.swap(taken);
}

void Launch(StudyHostRecord& record, HostDateTime start_time) {
  ReplayLaunchRequest request{};
  request.chart_number = record.chart_id;
  request.host_real_8 = 1.0;
  request.start_time = start_time;
  request.host_int_24 = 1;
  request.host_int_28 = 1;
  request.host_int_32 = 1;
  request.host_int_36 = -1;
  request.host_real_40 = 0.0;
  record.launch_replay(request);
}

void ApplyTarget(StudyHostRecord& record, std::int32_t state, std::string& target, std::int32_t& replay_armed,
                 HostDateTime& last_replay_time) {
  if (state != kNoReplay) {
    // A present replay is never moved: stop it, and launch once the host reports it gone.
    record.stop_replay(record.chart_id);
    replay_armed = 1;
    PutTargetBack(target);
    return;
  }
  TargetFields fields;
  if (ReadTarget(target, fields) < 6) return;  // malformed: dropped
  const HostDateTime start_time =
      ComposeDateTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second, 0);
  last_replay_time = start_time;
  Launch(record, start_time);
  replay_armed = 1;
}

StatusText StatusFor(const StudyHostRecord& record, std::int32_t state, std::int32_t replay_armed,
                     HostDateTime& last_replay_time) {
  StatusText status;
  if (state == kNoReplay || replay_armed != 0) {
    std::snprintf(status.text, sizeof status.text, "time=? replay=%s", replay_armed != 0 ? "on" : "off");
    return status;
  }
  // A chart clock less than one day from the epoch counts as not set.
  const auto whole_days = static_cast<std::int32_t>(record.chart_clock / kMicrosecondsPerDay);
  if (whole_days != 0) last_replay_time = record.chart_clock;
  std::int32_t year, month, day, hour, minute, second;
  std::int32_t millisecond = 0;  // rounds to the nearest millisecond before the seconds are cut
  SplitDateTime(last_replay_time, year, month, day, hour, minute, second, millisecond, false);
  std::snprintf(status.text, sizeof status.text, "time=%04d-%02d-%02dT%02d:%02d:%02d replay=on", year, month, day,
                hour, minute, second);
  return status;
}

}  // namespace

StatusText SyncReplay(StudyHostRecord& record, std::int32_t& replay_armed, HostDateTime& last_replay_time) {
  std::int32_t state = record.replay_state(record.chart_id);
  if (replay_armed != 0 && state == kReplayRunning) {
    record.pause_replay(record.chart_id);
    replay_armed = 0;
    state = kReplayPaused;
  }
  std::string target = TakePendingTarget();
  if (!target.empty()) ApplyTarget(record, state, target, replay_armed, last_replay_time);
  return StatusFor(record, state, replay_armed, last_replay_time);
}
