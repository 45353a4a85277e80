#include "study/call_cycle.h"

#include <mutex>

#include "host/host_input.h"
#include "platform/native_thread.h"
#include "platform/server_wait.h"
#include "server/serve_loopback.h"
#include "shared/shared_state.h"
#include "study/declaration.h"
#include "study/replay_sync.h"

namespace {

constexpr std::int32_t kSlotKey = 1;

void StartServer(const HostInput& input) {
  if (shared_state.server_running.exchange(true)) return;
  const std::int32_t port = IntValue(input);
  ThreadSlot& thread = shared_state.server_thread;
  if (thread.id != 0) {
    // Left by a stop whose wait failed: replacing it must not end the process, so let it go,
    // and its stop signal with it, which that thread may still wait on.
    ReleaseNativeThread(thread.handle);
    thread = ThreadSlot{};
    shared_state.stop_signal = kNoStopSignal;
  }
  // Without a signal to stop it by, no server starts; as when no thread can be made,
  // server_running stays set: no retry until a final call.
  StopSignal stop;
  if (!CreateStopSignal(stop)) return;
  shared_state.stop_signal = stop;
  StartNativeThread(ServeLoopback, port, thread.handle, thread.id);
}

void StopServer() {
  shared_state.server_running.exchange(false);
  if (shared_state.stop_signal == kNoStopSignal) return;
  // The server thread wakes at once and closes its own sockets.
  RaiseStopSignal(shared_state.stop_signal);
  ThreadSlot& thread = shared_state.server_thread;
  if (thread.id != 0) {
    if (!JoinNativeThread(thread.handle, thread.id)) return;
    thread = ThreadSlot{};
  }
  CloseStopSignal(shared_state.stop_signal);
  shared_state.stop_signal = kNoStopSignal;
}

void PublishOutcome(const CallOutcome& outcome) {
  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  shared_state.status_line.assign(outcome.status.text);
  // One section for both, so that "progress" never shows a settled move beside an older status.
  Progress& progress = shared_state.progress;
  if (outcome.settled_serial > progress.settled) {
    progress.settled = outcome.settled_serial;
    progress.outcome = outcome.settled_as;
    shared_state.settled_chart = outcome.chart;
  }
  // With the study on several charts, only the chart that settled the move knows where it is.
  if (progress.settled == 0 || outcome.chart == shared_state.settled_chart) {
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
    StopServer();
    return;
  }
  StartServer(input);
  PublishOutcome(SyncReplay(record, replay_armed, last_replay_time));
}
