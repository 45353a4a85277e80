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
  if ((revents & POLLIN) != 0) seen |= (interest & kAcceptable) != 0 ? kAcceptable : kReadable;
  if ((revents & POLLOUT) != 0) seen |= kWritable;
  if ((revents & (POLLHUP | POLLERR)) != 0) seen |= kClosed;
  return seen;
}

}  // namespace

bool CreateWakeSignal(WakeSignal& signal) {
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
  RetryInterrupted([&] { return read(Fd(signal), &count, sizeof count); });
}

void CloseWakeSignal(WakeSignal signal) { close(Fd(signal)); }

SocketWatch::SocketWatch(SocketHandle socket, Kind kind, WakeSignal stop, WakeSignal extra)
    : socket_(socket), stop_(stop), extra_(extra), kind_(kind), watching_(true) {}

SocketWatch::~SocketWatch() = default;

WakeEvents SocketWatch::Wait(WakeEvents interest, int timeout_ms) {
  short socket_events = 0;
  if ((interest & (kAcceptable | kReadable)) != 0) socket_events |= POLLIN;
  if ((interest & kWritable) != 0) socket_events |= POLLOUT;
  const bool with_extra = (interest & kSignalled) != 0;
  pollfd entries[3] = {{Fd(stop_), POLLIN, 0}, {Fd(socket_), socket_events, 0}, {Fd(extra_), POLLIN, 0}};
  const nfds_t count = with_extra ? 3 : 2;
  if (RetryInterrupted([&] { return poll(entries, count, timeout_ms); }) < 0) return kWaitFailed;
  if (Raised(entries[0].revents)) return kStopped;
  WakeEvents seen = SocketEvents(entries[1].revents, interest);
  if (with_extra && Raised(entries[2].revents)) {
    ClearWakeSignal(extra_);
    seen |= kSignalled;
  }
  return seen;
}

struct WatchedConnection::State {
  State(SocketHandle socket, WakeSignal stop, WakeSignal extra)
      : watch(socket, SocketWatch::Kind::kConnection, stop, extra) {}
  SocketWatch watch;
};

WatchedConnection::WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra)
    : socket_(std::move(socket)), state_(std::make_unique<State>(socket_.get(), stop, extra)) {}

WatchedConnection::~WatchedConnection() = default;

int WatchedConnection::Receive(char* buffer, int capacity) { return ReceiveSome(socket_.get(), buffer, capacity); }

int WatchedConnection::Send(const char* bytes, int length) { return SendSome(socket_.get(), bytes, length); }

WakeEvents WatchedConnection::Wait(WakeEvents interest, int timeout_ms) { return state_->watch.Wait(interest, timeout_ms); }

void WatchedConnection::Abort() { ResetOnClose(socket_.get()); }
