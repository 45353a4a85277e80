#include "platform/server_wait.h"

#include <winsock2.h>

namespace {

HANDLE Event(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Every event a listener or a connection can raise; a wake for one not waited for is harmless.
constexpr long kSocketEvents = FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE;

}  // namespace

bool CreateStopSignal(StopSignal& signal) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  signal = reinterpret_cast<StopSignal>(event);
  return true;
}

void RaiseStopSignal(StopSignal signal) { SetEvent(Event(signal)); }

void CloseStopSignal(StopSignal signal) { CloseHandle(Event(signal)); }

bool WaitForStop(StopSignal signal, int timeout_ms) {
  return WaitForSingleObject(Event(signal), static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

// Auto-reset: a wait consumes its wake-up, and the call it announces (recv, send) re-arms the
// socket's record, so a connection's waits need no reset by hand, which would cost a call into
// Wine's server per request.
SocketWatch::SocketWatch(SocketHandle socket, StopSignal stop) : socket_(socket), stop_(stop) {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return;
  event_ = reinterpret_cast<std::uintptr_t>(event);
  watching_ = WSAEventSelect(socket_, event, kSocketEvents) == 0;
}

SocketWatch::~SocketWatch() {
  if (event_ == 0) return;
  if (watching_) WSAEventSelect(socket_, nullptr, 0);
  CloseHandle(Event(event_));
}

// A listener is selected afresh before each wait, which clears its record and announces a
// connection already waiting: an accept that found none does not re-arm the record under Wine,
// and a connection that came after it would go unannounced. Once per connection, not per request.
WatchResult SocketWatch::Wait(Readiness what) {
  if (!watching_) return WatchResult::kFailed;
  if (what == Readiness::kAcceptable && WSAEventSelect(socket_, Event(event_), kSocketEvents) != 0) {
    return WatchResult::kFailed;
  }
  const HANDLE events[2] = {Event(stop_), Event(event_)};
  const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  if (woken == WAIT_OBJECT_0) return WatchResult::kStopped;
  return woken == WAIT_OBJECT_0 + 1 ? WatchResult::kReady : WatchResult::kFailed;
}
