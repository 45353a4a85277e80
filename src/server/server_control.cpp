#include "server/server_control.h"

#include "platform/native_thread.h"
#include "platform/sockets.h"
#include "server/serve_loopback.h"
#include "shared/shared_state.h"

ServerControl server_control;

namespace {

bool CreateServerSignals() {
  ServerSignals made;
  if (!CreateWakeSignal(made.stop)) return false;
  if (!CreateWakeSignal(made.settle)) {
    CloseWakeSignal(made.stop);
    return false;
  }
  if (!CreateWakeSignal(made.served)) {
    CloseWakeSignal(made.stop);
    CloseWakeSignal(made.settle);
    return false;
  }
  server_control.signals = made;
  return true;
}

void CloseServerSignals() {
  CloseWakeSignal(server_control.signals->stop);
  CloseWakeSignal(server_control.signals->settle);
  CloseWakeSignal(server_control.signals->served);
  server_control.signals.reset();
}

// Gives up the thread without waiting for it. It keeps the library loaded through its own
// reference, and its stop stays raised, so its next wait ends it. Its signals are left open,
// never closed, since it may still wait on them.
void LetThreadGo() {
  ReleaseNativeThread(server_control.thread.handle);
  server_control.thread = ThreadSlot{};
  server_control.signals.reset();
}

// A thread let go may end after a newer one: the report of the newer start is kept.
void ReportEnd(std::uint64_t serial) {
  std::uint64_t latest = server_control.ended_start.load();
  while (latest < serial && !server_control.ended_start.compare_exchange_weak(latest, serial)) {
  }
}

// The thread's signals come with its start: a stop that lets go of a thread not yet running
// forgets them meanwhile. Once served is raised the stop is over for the host's thread; the system's
// sockets are given up after it, as the thread's end is, which the next start does not need.
void RunServer(const ServerThreadStart& start) noexcept {
  const SocketsInUse sockets;
  if (sockets.started()) ServeLoopback(start.port, start.signals);
  RaiseWakeSignal(start.signals.served);
  // After the raise, its last use of the signals: the stop closes them once it sees this report.
  ReportEnd(start.serial);
}

bool LaunchServerThread() {
  if (!CreateServerSignals()) return false;
  const ServerThreadStart start{server_control.port, *server_control.signals, ++server_control.starts};
  ThreadSlot& thread = server_control.thread;
  if (!StartNativeThread(RunServer, start, thread.handle, thread.id)) {
    CloseServerSignals();
    return false;
  }
  server_control.started_at = MonotonicClock::now();
  return true;
}

// True once the latest start's thread has raised served and then reported its end, within
// `timeout_ms`. The report comes a few instructions after the raise, so it is looked for without
// sleeping.
bool ServedAndReported(int timeout_ms) {
  if (!WaitForWakeSignal(server_control.signals->served, timeout_ms)) return false;
  const auto deadline = MonotonicClock::now() + std::chrono::milliseconds(timeout_ms);
  while (server_control.ended_start.load() < server_control.starts) {
    if (MonotonicClock::now() >= deadline) return false;
  }
  return true;
}

// True once the latest start's thread has ended by itself, kRestartInterval after that start,
// and has been waited for. With the server serving this costs one atomic load; a thread that
// has reported its end but not yet gone is looked at again by the next call, never waited for.
bool EndedByItselfLongEnough() {
  if (server_control.ended_start.load() != server_control.starts) return false;
  if (MonotonicClock::now() - server_control.started_at < kRestartInterval) return false;
  ThreadSlot& thread = server_control.thread;
  if (!JoinNativeThread(thread.handle, thread.id, 0)) return false;
  thread = ThreadSlot{};
  CloseServerSignals();
  return true;
}

}  // namespace

bool StartServer(std::int32_t port) {
  if (server_control.running.exchange(true)) {
    if (!EndedByItselfLongEnough()) return true;
  } else {
    // A stop lets go of what it could not wait for, so no call leaves a thread here; one found
    // all the same is let go too, since replacing it must not end the process.
    if (server_control.thread.id != 0) LetThreadGo();
    server_control.port = port;
  }
  if (!LaunchServerThread()) {
    server_control.running.store(false);
    return false;
  }
  return true;
}

void StopServer() {
  server_control.running.exchange(false);
  if (!server_control.signals) return;
  // The server thread wakes at once, resets a connected client and closes its own sockets.
  RaiseWakeSignal(server_control.signals->stop);
  ThreadSlot& thread = server_control.thread;
  if (thread.id != 0 && !ServedAndReported(kStopWaitMilliseconds)) {
    LetThreadGo();
    return;
  }
  // It is done with its signals; the rest of its end needs nothing of the next start.
  if (thread.id != 0) FinishNativeThread(thread.handle);
  thread = ThreadSlot{};
  CloseServerSignals();
}

void WakeMoveWait() {
  if (shared_state.move_wait_held.load() && server_control.signals) RaiseWakeSignal(server_control.signals->settle);
}
