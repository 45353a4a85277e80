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

// Gives up the thread without waiting for it. It keeps the library loaded through its own
// reference, and its stop stays raised, so its next wait ends it. Its signals are left open,
// never closed, since it may still wait on them.
void LetThreadGo() {
  ReleaseNativeThread(server_control.thread.handle);
  server_control.thread = ThreadSlot{};
  server_control.signals.reset();
}

// The thread's signals come with its start: a stop that lets go of a thread not yet running
// forgets them meanwhile.
void RunServer(const ThreadArgument& argument) noexcept {
  ServeLoopback(argument.number, ServerSignals{argument.handles[0], argument.handles[1]});
}

}  // namespace

bool StartServer(std::int32_t port) {
  if (server_control.running.exchange(true)) return true;
  ThreadSlot& thread = server_control.thread;
  // A stop lets go of what it could not wait for, so no call leaves a thread here; one found all
  // the same is let go too, since replacing it must not end the process.
  if (thread.id != 0) LetThreadGo();
  if (!CreateServerSignals()) {
    server_control.running.store(false);
    return false;
  }
  ThreadArgument argument;
  argument.number = port;
  argument.handles[0] = server_control.signals->stop;
  argument.handles[1] = server_control.signals->settle;
  if (!StartNativeThread(RunServer, argument, thread.handle, thread.id)) {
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
  if (thread.id != 0 && !JoinNativeThread(thread.handle, thread.id, kStopWaitMilliseconds)) {
    LetThreadGo();
    return;
  }
  thread = ThreadSlot{};
  CloseServerSignals();
}

void WakeMoveWaiter() {
  if (shared_state.move_waiter.load() && server_control.signals) RaiseWakeSignal(server_control.signals->settle);
}
