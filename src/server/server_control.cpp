#include "server/server_control.h"

#include "platform/native_thread.h"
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
  server_control.signals = made;
  return true;
}

void CloseServerSignals() {
  CloseWakeSignal(server_control.signals->stop);
  CloseWakeSignal(server_control.signals->settle);
  server_control.signals.reset();
}

}  // namespace

bool StartServer(std::int32_t port) {
  if (server_control.running.exchange(true)) return true;
  ThreadSlot& thread = server_control.thread;
  if (thread.id != 0) {
    // Left by a stop whose wait failed: replacing it must not end the process, so let it go,
    // and its signals with it, which that thread may still wait on.
    ReleaseNativeThread(thread.handle);
    thread = ThreadSlot{};
    server_control.signals.reset();
  }
  if (!CreateServerSignals()) {
    server_control.running.store(false);
    return false;
  }
  if (!StartNativeThread(ServeLoopback, port, thread.handle, thread.id)) {
    CloseServerSignals();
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
  if (thread.id != 0) {
    if (!JoinNativeThread(thread.handle, thread.id)) return;
    thread = ThreadSlot{};
  }
  CloseServerSignals();
}

void WakeMoveWaiter() {
  if (shared_state.move_waiter.load() && server_control.signals) RaiseWakeSignal(server_control.signals->settle);
}
