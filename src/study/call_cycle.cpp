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

// The server's two signals, made before its thread and closed once it has been waited for.
bool CreateServerSignals() {
  WakeSignal stop;
  WakeSignal settle;
  if (!CreateWakeSignal(stop)) return false;
  if (!CreateWakeSignal(settle)) {
    CloseWakeSignal(stop);
    return false;
  }
  shared_state.stop_signal = stop;
  shared_state.settle_signal = settle;
  return true;
}

void CloseServerSignals() {
  CloseWakeSignal(shared_state.stop_signal);
  CloseWakeSignal(shared_state.settle_signal);
  shared_state.stop_signal = kNoSignal;
  shared_state.settle_signal = kNoSignal;
}

// False when no server could be started: the call ends there. server_running is cleared then,
// so that the next call tries again rather than leave the study unreachable for good.
bool StartServer(const HostInput& input) {
  if (shared_state.server_running.exchange(true)) return true;
  const std::int32_t port = IntValue(input);
  ThreadSlot& thread = shared_state.server_thread;
  if (thread.id != 0) {
    // Left by a stop whose wait failed: replacing it must not end the process, so let it go,
    // and its signals with it, which that thread may still wait on.
    ReleaseNativeThread(thread.handle);
    thread = ThreadSlot{};
    shared_state.stop_signal = kNoSignal;
    shared_state.settle_signal = kNoSignal;
  }
  if (!CreateServerSignals()) {
    shared_state.server_running.store(false);
    return false;
  }
  if (!StartNativeThread(ServeLoopback, port, thread.handle, thread.id)) {
    CloseServerSignals();
    shared_state.server_running.store(false);
    return false;
  }
  return true;
}

void StopServer() {
  shared_state.server_running.exchange(false);
  if (shared_state.stop_signal == kNoSignal) return;
  // The server thread wakes at once, resets a connected client and closes its own sockets.
  RaiseWakeSignal(shared_state.stop_signal);
  ThreadSlot& thread = shared_state.server_thread;
  if (thread.id != 0) {
    if (!JoinNativeThread(thread.handle, thread.id)) return;
    thread = ThreadSlot{};
  }
  CloseServerSignals();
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

// Outside the lock, and only while a client waits: a call that settles nothing, or settles with
// no one waiting, costs one atomic load.
void TellWaiter(const CallOutcome& outcome) {
  if (outcome.settled_serial != 0 && shared_state.move_waiter.load()) RaiseWakeSignal(shared_state.settle_signal);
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
  if (!StartServer(input)) return;
  const CallOutcome outcome = SyncReplay(record, replay_armed, last_replay_time);
  PublishOutcome(outcome);
  TellWaiter(outcome);
}
