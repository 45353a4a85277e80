/*
 * Puts every sleep of the server thread into one poll over the stop signal, the socket and, if
 * asked for, an extra signal. The listener and the connection both wait through PollSocket and
 * differ in the interest they pass; their other calls go straight to the socket functions. A wake
 * signal is an eventfd whose counter stays above zero from a raise until a clear, so a raise that
 * comes before the wait still ends it.
 */
#include "platform/server_wait.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/posix_retry.h"

namespace {

int Fd(std::uintptr_t handle) { return static_cast<int>(handle); }

// A raised signal is not read until cleared, so it stays readable for every wait until then.
bool Raised(short revents) { return revents != 0; }

WakeEvents SocketEvents(short revents, WakeEvents interest) {
  if ((revents & POLLNVAL) != 0) return kWaitFailed;
  WakeEvents seen = 0;
  // POLLIN stands for a waiting client on a listener and for bytes or the end on a connection;
  // poll cannot tell them apart, so the interest decides the name.
  if ((revents & POLLIN) != 0) seen |= (interest & kAcceptable) != 0 ? kAcceptable : kReadable;
  if ((revents & POLLOUT) != 0) seen |= kWritable;
  if ((revents & (POLLHUP | POLLERR)) != 0) seen |= kClosed;
  return seen;
}

// Polls the socket for `interest` with the stop and, with kSignalled, the extra signal. A socket
// with nothing asked of it is left out: poll would report its hang-up all the same, at once and
// for ever.
WakeEvents PollSocket(SocketHandle socket, WakeEvents interest, WakeSignal stop, WakeSignal extra, int timeout_ms) {
  short socket_events = 0;
  if ((interest & (kAcceptable | kReadable)) != 0) socket_events |= POLLIN;
  if ((interest & kWritable) != 0) socket_events |= POLLOUT;
  const bool with_extra = (interest & kSignalled) != 0;
  // poll skips an entry with a negative descriptor and sets its revents to 0, so the socket keeps
  // its place and the indexes below hold.
  const int socket_fd = socket_events != 0 ? Fd(socket) : -1;
  pollfd entries[3] = {{Fd(stop), POLLIN, 0}, {socket_fd, socket_events, 0}, {Fd(extra), POLLIN, 0}};
  const nfds_t count = with_extra ? 3 : 2;
  if (RetryInterrupted([&] { return poll(entries, count, timeout_ms); }) < 0) return kWaitFailed;
  // The stop outranks the rest. An extra signal raised at the same time is not cleared here, so it
  // is still there for a later wait.
  if (Raised(entries[0].revents)) return kStopped;
  // After a time-out every revents is 0, and so is the result.
  WakeEvents seen = SocketEvents(entries[1].revents, interest);
  if (with_extra && Raised(entries[2].revents)) {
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
  // The mask drops kSignalled, so the 0 given as the extra signal is never polled as a descriptor.
  return PollSocket(listener_.get(), interest & kAcceptable, stop_, 0, timeout_ms);
}

// Owns the socket alone: deleting the state closes it and leaves both signals open.
struct WatchedConnection::State {
  Socket socket;
  WakeSignal stop;
  WakeSignal extra;
};

WatchedConnection::WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra)
    : state_(new State{std::move(socket), stop, extra}) {}

WatchedConnection::~WatchedConnection() = default;

bool WatchedConnection::watching() const { return true; }

int WatchedConnection::Receive(char* buffer, int capacity) {
  return ReceiveSome(state_->socket.get(), buffer, capacity);
}

int WatchedConnection::Send(const char* bytes, int length) { return SendSome(state_->socket.get(), bytes, length); }

WakeEvents WatchedConnection::Wait(WakeEvents interest, int timeout_ms) {
  return PollSocket(state_->socket.get(), interest, state_->stop, state_->extra, timeout_ms);
}

void WatchedConnection::Abort() { ResetOnClose(state_->socket.get()); }
