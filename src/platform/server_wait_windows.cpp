#include "platform/server_wait.h"

#include <winsock2.h>

namespace {

HANDLE Event(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

long SelectedEvents(SocketWatch::Kind kind) {
  return kind == SocketWatch::Kind::kListener ? FD_ACCEPT : FD_READ | FD_WRITE | FD_CLOSE;
}

// What the socket recorded since the last call. A close is recorded once and never again, and
// not also as FD_READ: the caller keeps it for as long as the connection lives.
WakeEvents RecordedEvents(const WSANETWORKEVENTS& recorded) {
  WakeEvents seen = 0;
  if ((recorded.lNetworkEvents & FD_ACCEPT) != 0) seen |= kAcceptable;
  if ((recorded.lNetworkEvents & FD_READ) != 0) seen |= kReadable;
  if ((recorded.lNetworkEvents & FD_WRITE) != 0) seen |= kWritable;
  if ((recorded.lNetworkEvents & FD_CLOSE) != 0) seen |= kClosed | kReadable;
  return seen;
}

}  // namespace

bool CreateWakeSignal(WakeSignal& signal) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  signal = reinterpret_cast<WakeSignal>(event);
  return true;
}

void RaiseWakeSignal(WakeSignal signal) { SetEvent(Event(signal)); }

void ClearWakeSignal(WakeSignal signal) { ResetEvent(Event(signal)); }

void CloseWakeSignal(WakeSignal signal) { CloseHandle(Event(signal)); }

SocketWatch::SocketWatch(SocketHandle socket, Kind kind, WakeSignal stop, WakeSignal extra)
    : socket_(socket), stop_(stop), extra_(extra), kind_(kind) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;
  event_ = reinterpret_cast<std::uintptr_t>(event);
  watching_ = WSAEventSelect(socket_, event, SelectedEvents(kind_)) == 0;
}

SocketWatch::~SocketWatch() {
  if (event_ == 0) return;
  if (watching_) WSAEventSelect(socket_, nullptr, 0);
  CloseHandle(Event(event_));
}

// The record is read and reset with WSAEnumNetworkEvents after every wake, so an event that
// woke us for one purpose is still seen for another. A listener is selected afresh before each
// wait, which announces a connection already waiting: an accept that found none need not
// re-enable FD_ACCEPT (Wine's does not). Once per connection, not per request.
WakeEvents SocketWatch::Wait(WakeEvents interest, int timeout_ms) {
  if (!watching_) return kWaitFailed;
  if (kind_ == Kind::kListener && WSAEventSelect(socket_, Event(event_), SelectedEvents(kind_)) != 0) {
    return kWaitFailed;
  }
  const HANDLE events[3] = {Event(stop_), Event(event_), Event(extra_)};
  const DWORD count = (interest & kSignalled) != 0 ? 3 : 2;
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const DWORD woken = WaitForMultipleObjects(count, events, FALSE, timeout);
  if (woken == WAIT_OBJECT_0) return kStopped;
  if (woken == WAIT_TIMEOUT) return 0;
  if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_OBJECT_0 + 2) return kWaitFailed;
  WSANETWORKEVENTS recorded{};
  if (WSAEnumNetworkEvents(socket_, Event(event_), &recorded) != 0) return kWaitFailed;
  WakeEvents seen = RecordedEvents(recorded);
  if (count == 3 && WaitForSingleObject(Event(extra_), 0) == WAIT_OBJECT_0) {
    ClearWakeSignal(extra_);
    seen |= kSignalled;
  }
  return seen;
}
