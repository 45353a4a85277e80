#include "platform/server_wait.h"

#include <cstdint>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/posix_retry.h"

namespace {

int Fd(std::uintptr_t handle) { return static_cast<int>(handle); }

// A raised signal is not read until cleared, so it stays readable for every wait until then.
bool Raised(short revents) { return revents != 0; }

WakeEvents ConnectionEvents(short revents) {
  if ((revents & POLLNVAL) != 0) return kWaitFailed;
  WakeEvents seen = 0;
  if ((revents & POLLIN) != 0) seen |= kReadable;
  if ((revents & POLLOUT) != 0) seen |= kWritable;
  if ((revents & (POLLHUP | POLLERR)) != 0) seen |= kClosed;
  return seen;
}

// A listener's fault shows as a client to take: the accept then tells it.
WakeEvents ListenerEvents(short revents) {
  if ((revents & POLLNVAL) != 0) return kWaitFailed;
  return revents != 0 ? WakeEvents{kAcceptable} : 0;
}

// An entry that poll passes over.
constexpr pollfd kUnwatched{-1, 0, 0};

// Polls for what `interest` asks: the connection's readiness (kReadable, kWritable), a client at
// the listener (kAcceptable), the extra signal (kSignalled); the stop always. A socket with
// nothing asked of it is left out: poll would report its hang-up all the same, at once and for
// ever.
WakeEvents Poll(WakeEvents interest, SocketHandle connection, SocketHandle listener, WakeSignal stop, WakeSignal extra,
                int timeout_ms) {
  short connection_events = 0;
  if ((interest & kReadable) != 0) connection_events |= POLLIN;
  if ((interest & kWritable) != 0) connection_events |= POLLOUT;
  pollfd entries[4] = {{Fd(stop), POLLIN, 0}, kUnwatched, kUnwatched, kUnwatched};
  if (connection_events != 0) entries[1] = {Fd(connection), connection_events, 0};
  if ((interest & kAcceptable) != 0) entries[2] = {Fd(listener), POLLIN, 0};
  if ((interest & kSignalled) != 0) entries[3] = {Fd(extra), POLLIN, 0};
  if (RetryInterrupted([&] { return poll(entries, 4, timeout_ms); }) < 0) return kWaitFailed;
  if (Raised(entries[0].revents)) return kStopped;
  WakeEvents seen = ConnectionEvents(entries[1].revents) | ListenerEvents(entries[2].revents);
  if (Raised(entries[3].revents)) {
    ClearWakeSignal(extra);
    seen |= kSignalled;
  }
  return seen;
}

}  // namespace

bool CreateWakeSignal(WakeSignal& signal) {
  // Non-blocking, so that clearing a signal nobody raised returns at once instead of waiting for a
  // raise.
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return false;
  signal = static_cast<WakeSignal>(fd);
  return true;
}

void RaiseWakeSignal(WakeSignal signal) {
  const std::uint64_t one = 1;
  RetryInterrupted([&] { return write(Fd(signal), &one, sizeof one); });
}

void ClearWakeSignal(WakeSignal signal) {
  std::uint64_t count = 0;
  // One read takes the whole counter back to 0: three raises before it are cleared together.
  RetryInterrupted([&] { return read(Fd(signal), &count, sizeof count); });
}

void CloseWakeSignal(WakeSignal signal) { close(Fd(signal)); }

// Poll needs nothing beside the socket.
struct WatchedListener::State {};

WatchedListener::WatchedListener(Socket listener, WakeSignal stop) : listener_(std::move(listener)), stop_(stop) {}

WatchedListener::~WatchedListener() = default;

AcceptOutcome WatchedListener::Accept(Socket& connection) { return AcceptConnection(listener_.get(), connection); }

WakeEvents WatchedListener::Wait(WakeEvents interest, int timeout_ms) {
  return Poll(interest & kAcceptable, kInvalidSocket, listener_.get(), stop_, 0, timeout_ms);
}

struct WatchedConnection::State {
  Socket socket;
  SocketHandle listener;
  WakeSignal stop;
  WakeSignal extra;
};

WatchedConnection::WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra, WatchedListener& listener)
    : state_(new (std::nothrow) State{std::move(socket), listener.listener_.get(), stop, extra}) {
  // Not served, the client is reset, as at every close of the server's own.
  if (!state_) ResetOnClose(socket.get());
}

WatchedConnection::~WatchedConnection() = default;

bool WatchedConnection::watching() const { return state_ != nullptr; }

int WatchedConnection::Receive(char* buffer, int capacity) {
  return ReceiveSome(state_->socket.get(), buffer, capacity);
}

int WatchedConnection::Send(const char* bytes, int length) { return SendSome(state_->socket.get(), bytes, length); }

WakeEvents WatchedConnection::Wait(WakeEvents interest, int timeout_ms) {
  return Poll(interest, state_->socket.get(), state_->listener, state_->stop, state_->extra, timeout_ms);
}

void WatchedConnection::Abort() { ResetOnClose(state_->socket.get()); }
