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

// A receive stays posted while nothing has come, so that the data's arrival itself ends a wait:
// no readiness to lose, and no call to ask for one. Writes are watched with WSAEventSelect, whose
// record is read and reset after each wake; a close also completes the posted receive.
struct WatchedConnection::State {
  HANDLE received = nullptr;  // auto-reset: signalled by the posted receive's completion
  HANDLE recorded = nullptr;  // manual-reset: FD_WRITE and FD_CLOSE
  WakeSignal stop = 0;
  WakeSignal extra = 0;
  WSAOVERLAPPED overlapped{};
  bool posted = false;
  char bytes[4096];
  DWORD begin = 0;  // bytes[begin, end) received, not yet handed out
  DWORD end = 0;
};

WatchedConnection::WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra)
    : socket_(std::move(socket)) {
  auto state = std::make_unique<State>();
  state->stop = stop;
  state->extra = extra;
  state->received = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  state->recorded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const bool made = state->received != nullptr && state->recorded != nullptr &&
                    WSAEventSelect(socket_.get(), state->recorded, FD_WRITE | FD_CLOSE) == 0;
  if (made) {
    state_ = std::move(state);
    return;
  }
  if (state->received != nullptr) CloseHandle(state->received);
  if (state->recorded != nullptr) CloseHandle(state->recorded);
}

// The posted receive writes into the state: it must be over before the state goes. Closing the
// socket cancels it; its completion is then waited for, in short steps since a wake may already
// have taken its event's signal. Should it never come, the state is left rather than freed.
WatchedConnection::~WatchedConnection() {
  if (!state_) return;
  WSAEventSelect(socket_.get(), nullptr, 0);
  socket_.Close();
  constexpr int kCancelSteps = 100;
  for (int step = 0; state_->posted && step < kCancelSteps; ++step) {
    if (HasOverlappedIoCompleted(&state_->overlapped)) {
      state_->posted = false;
    } else {
      WaitForSingleObject(state_->received, 10);
    }
  }
  if (state_->posted) {
    state_.release();
    return;
  }
  CloseHandle(state_->received);
  CloseHandle(state_->recorded);
}

int WatchedConnection::Receive(char* buffer, int capacity) {
  State& s = *state_;
  if (s.begin == s.end && s.posted) {
    DWORD bytes = 0;
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(socket_.get(), &s.overlapped, &bytes, FALSE, &flags)) {
      if (WSAGetLastError() == WSA_IO_INCOMPLETE) return kWouldBlock;
      s.posted = false;
      return -1;
    }
    s.posted = false;
    if (bytes == 0) return 0;
    s.begin = 0;
    s.end = bytes;
  }
  if (s.begin < s.end) {
    const DWORD taken = s.end - s.begin < static_cast<DWORD>(capacity) ? s.end - s.begin : static_cast<DWORD>(capacity);
    CopyMemory(buffer, s.bytes + s.begin, taken);
    s.begin += taken;
    return static_cast<int>(taken);
  }
  s.overlapped = WSAOVERLAPPED{};
  s.overlapped.hEvent = s.received;
  WSABUF into{sizeof s.bytes, s.bytes};
  DWORD flags = 0;
  // Done at once or later, the outcome is read from the overlapped record; at once, its event is
  // signalled all the same, which costs one spare wake.
  if (WSARecv(socket_.get(), &into, 1, nullptr, &flags, &s.overlapped, nullptr) != 0 &&
      WSAGetLastError() != WSA_IO_PENDING) {
    return -1;
  }
  s.posted = true;
  return Receive(buffer, capacity);
}

int WatchedConnection::Send(const char* bytes, int length) { return SendSome(socket_.get(), bytes, length); }

WakeEvents WatchedConnection::Wait(WakeEvents interest, int timeout_ms) {
  State& s = *state_;
  HANDLE handles[4] = {reinterpret_cast<HANDLE>(s.stop), s.recorded};
  DWORD count = 2;
  DWORD received_at = MAXIMUM_WAIT_OBJECTS;
  DWORD extra_at = MAXIMUM_WAIT_OBJECTS;
  if (s.posted) {
    received_at = count;
    handles[count++] = s.received;
  }
  if ((interest & kSignalled) != 0) {
    extra_at = count;
    handles[count++] = reinterpret_cast<HANDLE>(s.extra);
  }
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, timeout);
  if (woken == WAIT_OBJECT_0) return kStopped;
  if (woken == WAIT_TIMEOUT) return 0;
  if (woken >= WAIT_OBJECT_0 + count) return kWaitFailed;
  const DWORD at = woken - WAIT_OBJECT_0;
  if (at == received_at) return kReadable;
  if (at == extra_at) {
    ClearWakeSignal(s.extra);
    return kSignalled;
  }
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(socket_.get(), s.recorded, &events) != 0) return kWaitFailed;
  WakeEvents seen = 0;
  if ((events.lNetworkEvents & FD_WRITE) != 0) seen |= kWritable;
  // A posted receive tells the end itself, after the data before it, which its completion may
  // not yet have brought in: the close is then only a reason to receive and to send again (a send
  // tells a reset from a half-close).
  if ((events.lNetworkEvents & FD_CLOSE) != 0) seen |= s.posted ? kReadable | kWritable : kClosed | kReadable;
  return seen;
}

void WatchedConnection::Abort() { ResetOnClose(socket_.get()); }
