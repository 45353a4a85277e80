#include "server/server_control.h"

#include <array>
#include <cstddef>
#include <cxxabi.h>
#include <new>
#include <utility>

#include "platform/native_thread.h"
#include "platform/sockets.h"
#include "server/serve_loopback.h"
#include "shared/shared_state.h"

ServerControl server_control;

namespace {

// The signals of a start, in the order they are made.
std::array<WakeSignal*, 3> SignalsOf(HeldSignals& held) {
  return {&held.signals.stop, &held.signals.settle, &held.signals.served};
}

void CloseSignals(HeldSignals* held) {
  for (WakeSignal* signal : SignalsOf(*held)) CloseWakeSignal(*signal);
  delete held;
}

bool CreateServerSignals() {
  auto* held = new (std::nothrow) HeldSignals;
  if (held == nullptr) return false;
  const std::array<WakeSignal*, 3> signals = SignalsOf(*held);
  for (std::size_t made = 0; made < signals.size(); ++made) {
    if (CreateWakeSignal(*signals[made])) continue;
    while (made > 0) CloseWakeSignal(*signals[--made]);
    delete held;
    return false;
  }
  server_control.held_signals = held;
  return true;
}

void LetGoOfSignals(HeldSignals* held) {
  if (held->one_let_go.exchange(true)) CloseSignals(held);
}

void HostLetsGoOfSignals() {
  if (server_control.held_signals != nullptr) LetGoOfSignals(std::exchange(server_control.held_signals, nullptr));
}

// Gives up the thread without waiting for it. It keeps the library loaded through its own
// reference, and its stop stays raised, so its next wait ends it; it closes its signals at its end.
void LetThreadGo() {
  ReleaseNativeThread(server_control.thread.handle);
  server_control.thread = ThreadSlot{};
  HostLetsGoOfSignals();
}

// A thread let go may end after a newer one: the report of the newer start is kept.
void ReportEnd(std::uint64_t serial) {
  std::uint64_t latest = server_control.ended_start.load();
  while (latest < serial && !server_control.ended_start.compare_exchange_weak(latest, serial)) {
  }
}

// More than the C++ runtime's record of a thread's exceptions needs, many times over.
constexpr std::size_t kExceptionRoomBytes = 64 * 1024;

// Makes the calling thread's record of its exceptions, false when memory is short. The MinGW
// runtime keeps that record in emulated thread-local storage, made with malloc at the thread's
// first throw, and calls abort when that allocation fails: at a first std::bad_alloc, the likeliest
// first throw on the server thread, it would end the host's process before any catch runs. Made
// here, at the thread's start, right after the room for it has been had and given back, the throw
// needs no allocation of its own. Elsewhere the record comes with the thread; asking costs nothing.
bool MakeExceptionRecord() {
  void* room = ::operator new(kExceptionRoomBytes, std::nothrow);
  if (room == nullptr) return false;
  ::operator delete(room);
  return abi::__cxa_get_globals() != nullptr;
}

// The thread's signals come with its start, and it lets go of them as its last act: a stop that
// lets go of a thread not yet running leaves them to it. The port is free once served is raised;
// the rest of the thread's end (the system's sockets given up among it) no next start needs. A
// thread short of memory at its start ends at once, as one whose port is taken does.
void RunServer(const ServerThreadStart& start) noexcept {
  {
    const SocketsInUse sockets;
    if (sockets.started() && MakeExceptionRecord()) {
      ServeLoopback(start.port, start.held_signals->signals);
    } else {
      RaiseWakeSignal(start.held_signals->signals.served);
    }
    ReportEnd(start.serial);
  }
  LetGoOfSignals(start.held_signals);
}

bool LaunchServerThread() {
  if (!CreateServerSignals()) return false;
  const ServerThreadStart start{server_control.port, server_control.held_signals, ++server_control.starts};
  ThreadSlot& thread = server_control.thread;
  if (!StartNativeThread(RunServer, start, thread.handle, thread.id)) {
    CloseSignals(std::exchange(server_control.held_signals, nullptr));
    return false;
  }
  server_control.started_at = MonotonicClock::now();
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
  HostLetsGoOfSignals();
  return true;
}

}  // namespace

ServerControl::~ServerControl() {
  if (thread.id != 0) ReleaseNativeThread(thread.handle);
  HostLetsGoOfSignals();
}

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
  if (server_control.held_signals == nullptr) return;
  const ServerSignals& signals = server_control.held_signals->signals;
  // The server thread wakes at once, resets a connected client and closes its own sockets.
  RaiseWakeSignal(signals.stop);
  if (!WaitForWakeSignal(signals.served, kStopWaitMilliseconds)) {
    LetThreadGo();
    return;
  }
  // Its port is free; the rest of its end needs nothing of the next start.
  FinishNativeThread(server_control.thread.handle);
  server_control.thread = ThreadSlot{};
  HostLetsGoOfSignals();
}

void WakeMoveWait() {
  if (shared_state.move_wait_held.load() && server_control.held_signals != nullptr) {
    RaiseWakeSignal(server_control.held_signals->signals.settle);
  }
}
