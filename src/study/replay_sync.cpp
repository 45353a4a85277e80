#include "study/replay_sync.h"

#include <mutex>
#include <string>

#include "protocol/target_reader.h"
#include "shared/date_time.h"
#include "shared/shared_state.h"

ReplaySyncState replay_sync_state;

namespace {

struct TakenTarget {
  std::string text;
  std::uint64_t serial = 0;
};

// Swaps rather than copies both ways, so the host's thread neither allocates nor can fail here.
// Serial 0: no goto has come since the last take. Most calls find none, and then take no lock: a
// goto stored meanwhile is taken by the next call, as if it had come after this one.
TakenTarget TakePendingTarget() {
  TakenTarget taken;
  if (shared_state.pending_serial.load(std::memory_order_acquire) == 0) return taken;
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  taken.text.swap(shared_state.pending_target);
  taken.serial = shared_state.pending_serial.exchange(0);
  return taken;
}

// Any goto that the server stored since the take is newer and wins, a withdrawal (an empty
// target) too; the taken one keeps its serial when it goes back.
void PutTargetBack(TakenTarget& taken) {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  if (shared_state.pending_serial != 0) return;
  shared_state.pending_target.swap(taken.text);
  shared_state.pending_serial = taken.serial;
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

void Settle(CallOutcome& outcome, std::uint64_t serial, MoveOutcome how) {
  outcome.settled_serial = serial;
  outcome.settled_as = how;
}

void ApplyTarget(StudyHostRecord& record, std::int32_t state, TakenTarget& target, std::int32_t& replay_armed,
                 HostDateTime& last_replay_time, CallOutcome& outcome) {
  if (state != kNoReplay) {
    // A present replay is never moved: stop it, and launch once the host reports it gone.
    record.stop_replay(record.chart_id);
    replay_armed = 1;
    PutTargetBack(target);
    return;
  }
  DateTimeFields fields;
  if (ReadTarget(target.text, fields).numbers < 6) {
    Settle(outcome, target.serial, MoveOutcome::kDropped);
    return;
  }
  const HostDateTime start_time =
      ComposeDateTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second, 0);
  last_replay_time = start_time;
  Launch(record, start_time);
  replay_armed = 1;
  replay_sync_state.launched_serial = target.serial;
  replay_sync_state.launched_chart = record.chart_id;
}

StatusText StatusFor(const StudyHostRecord& record, std::int32_t state, std::int32_t replay_armed,
                     HostDateTime& last_replay_time) {
  if (state == kNoReplay || replay_armed != 0) return NoPositionStatus(replay_armed != 0);
  // A chart clock less than one day from the epoch counts as not set.
  const auto whole_days = static_cast<std::int32_t>(record.chart_clock / kMicrosecondsPerDay);
  if (whole_days != 0) last_replay_time = record.chart_clock;
  return PositionStatus(PositionFields(last_replay_time));
}

}  // namespace

CallOutcome SyncReplay(StudyHostRecord& record, std::int32_t& replay_armed, HostDateTime& last_replay_time) {
  CallOutcome outcome;
  std::int32_t state = record.replay_state(record.chart_id);
  if (replay_armed != 0 && state == kReplayRunning) {
    record.pause_replay(record.chart_id);
    replay_armed = 0;
    state = kReplayPaused;
    // The launch this chart made has run: that move has arrived. A replay started by hand before
    // any launch settles nothing.
    if (replay_sync_state.launched_serial != 0 && replay_sync_state.launched_chart == record.chart_id) {
      Settle(outcome, replay_sync_state.launched_serial, MoveOutcome::kArrived);
      replay_sync_state.launched_serial = 0;
    }
  }
  TakenTarget target = TakePendingTarget();
  if (target.serial != 0) {
    // A newer goto cuts off the move in flight, even one that arrived in this very call.
    outcome = CallOutcome{};
    replay_sync_state.launched_serial = 0;
    if (target.text.empty()) {
      // A withdrawal stops nothing and launches nothing: it ends as a target without the form.
      Settle(outcome, target.serial, MoveOutcome::kDropped);
    } else {
      ApplyTarget(record, state, target, replay_armed, last_replay_time, outcome);
    }
  }
  outcome.status = StatusFor(record, state, replay_armed, last_replay_time);
  outcome.chart = record.chart_id;
  return outcome;
}
