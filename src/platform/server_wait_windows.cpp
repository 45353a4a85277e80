/*
 * Makes wake signals out of Win32 events and serves the listener and its connections through
 * completion objects. The listener's first Accept builds its state; a connection then takes over
 * the accepted socket and keeps a pointer into that state, which is why the listener has to
 * outlive it. Receive, Send, Wait and Abort go straight through to the connection's completion
 * object.
 */
#include "platform/server_wait.h"

#include <new>
#include <windows.h>

#include "platform/completion_io.h"
#include "platform/winsock_completion_calls.h"

namespace {

HANDLE Event(WakeSignal signal) { return reinterpret_cast<HANDLE>(signal); }

}  // namespace

bool CreateWakeSignal(WakeSignal& signal) {
  // Manual-reset (TRUE), so a wait that sees the event does not consume it; it starts unraised
  // (FALSE).
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  signal = reinterpret_cast<WakeSignal>(event);
  return true;
}

void RaiseWakeSignal(WakeSignal signal) { SetEvent(Event(signal)); }

void ClearWakeSignal(WakeSignal signal) { ResetEvent(Event(signal)); }

void CloseWakeSignal(WakeSignal signal) { CloseHandle(Event(signal)); }

struct WatchedListener::State {
  State(SocketHandle listener, WakeSignal stop) : served(WinsockCompletionCalls(), listener, stop) {}
  CompletionListener served;
};

WatchedListener::WatchedListener(Socket listener, WakeSignal stop) : listener_(std::move(listener)), stop_(stop) {}

// The state cancels a posted accept and waits for its completion before the listener closes.
WatchedListener::~WatchedListener() { state_.reset(); }

AcceptOutcome WatchedListener::Accept(Socket& connection) {
  // After a failed allocation state_ stays null, so the next Accept tries again.
  if (!state_) state_.reset(new (std::nothrow) State(listener_.get(), stop_));
  if (!state_) return AcceptOutcome::kTryAgainLater;
  SocketHandle accepted = kInvalidSocket;
  const AcceptOutcome outcome = state_->served.Accept(accepted);
  if (outcome == AcceptOutcome::kAccepted) connection = Socket(accepted);
  return outcome;
}

WakeEvents WatchedListener::Wait(WakeEvents interest, int timeout_ms) {
  if (state_) return state_->served.Wait(interest, timeout_ms);
  // Before the first Accept no accept is posted, so only the stop or the time-out can end this
  // wait, even with kAcceptable in `interest`.
  return WakeEventsOf(WinsockCompletionCalls().Wait(stop_, nullptr, nullptr, 0, timeout_ms), nullptr);
}

struct WatchedConnection::State {
  // Runs only once the allocation has succeeded; until then the constructor's `socket` still owns
  // the handle and can be reset.
  State(Socket socket, WakeSignal stop, WakeSignal extra, CompletionListener* listener)
      : served(WinsockCompletionCalls(), socket.Release(), stop, extra, listener) {}
  CompletionConnection served;
};

// A connection comes from an accept, which made the listener's state.
WatchedConnection::WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra, WatchedListener& listener)
    : state_(new (std::nothrow)
                 State(std::move(socket), stop, extra, listener.state_ ? &listener.state_->served : nullptr)) {
  // Not served, the client is reset, as at every close of the server's own.
  if (!state_) ResetOnClose(socket.get());
}

WatchedConnection::~WatchedConnection() = default;

// To be checked before any other call: those dereference state_, which is null after a failed
// allocation.
bool WatchedConnection::watching() const { return state_ && state_->served.watching(); }

int WatchedConnection::Receive(char* buffer, int capacity) { return state_->served.Receive(buffer, capacity); }

int WatchedConnection::Send(const char* bytes, int length) { return state_->served.Send(bytes, length); }

WakeEvents WatchedConnection::Wait(WakeEvents interest, int timeout_ms) {
  return state_->served.Wait(interest, timeout_ms);
}

void WatchedConnection::Abort() { state_->served.Abort(); }
