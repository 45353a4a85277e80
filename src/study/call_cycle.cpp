#include "study/call_cycle.h"

#include <mutex>

#include "host/host_input.h"
#include "server/server_control.h"
#include "shared/shared_state.h"
#include "study/chart_count.h"
#include "study/declaration.h"
#include "study/replay_sync.h"

std::int32_t settled_chart = 0;

namespace {

constexpr std::int32_t kSlotKey = 1;

void PublishOutcome(const CallOutcome& outcome) {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  shared_state.status_line.assign(outcome.status.text);
  // One section for both, so that "progress" never shows a settled move beside an older status.
  Progress& progress = shared_state.progress;
  if (outcome.settled_serial > progress.settled) {
    progress.settled = outcome.settled_serial;
    progress.outcome = outcome.settled_as;
    settled_chart = outcome.chart;
  }
  // With the study on several charts, only the chart that settled the move knows where it is.
  if (progress.settled == 0 || outcome.chart == settled_chart) {
    shared_state.progress_status = outcome.status;
  }
}

}  // namespace

void RunStudyCall(StudyHostRecord& record) {
  HostInput& input = InputAt(record, 0);
  std::int32_t& replay_armed = record.get_persistent_int(kSlotKey);
  HostDateTime& last_replay_time = record.get_persistent_time(kSlotKey);
  if (record.defaults_pass != 0) {
    DeclareStudy(record, input);
    return;
  }
  if (record.final_call != 0) {
    if (chart_count.Leave(record.chart_id)) shared_state.charts.store(chart_count.count());
    StopServer();
    return;
  }
  // Before the start, so that the server never names fewer charts than it serves.
  if (chart_count.Enter(record.chart_id)) shared_state.charts.store(chart_count.count());
  if (!StartServer(IntValue(input))) return;
  const CallOutcome outcome = SyncReplay(record, replay_armed, last_replay_time);
  PublishOutcome(outcome);
  // Outside the lock: a call that settles nothing costs nothing here.
  if (outcome.settled_serial != 0) WakeMoveWait();
}

