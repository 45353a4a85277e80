#include "platform/server_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

#include "platform/monotonic_clock.h"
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
// the listener (kAcceptable), the settle signal (kSettled); the stop always. A socket with
// nothing asked of it is left out: poll would report its hang-up all the same, at once and for
// ever.
WakeEvents Poll(WakeEvents interest, SocketHandle connection, SocketHandle listener, ServerSignals signals,
                int timeout_ms) {
  short connection_events = 0;
  if ((interest & kReadable) != 0) connection_events |= POLLIN;
  if ((interest & kWritable) != 0) connection_events |= POLLOUT;
  pollfd entries[4] = {{Fd(signals.stop), POLLIN, 0}, kUnwatched, kUnwatched, kUnwatched};
  if (connection_events != 0) entries[1] = {Fd(connection), connection_events, 0};
  if ((interest & kAcceptable) != 0) entries[2] = {Fd(listener), POLLIN, 0};
  if ((interest & kSettled) != 0) entries[3] = {Fd(signals.settle), POLLIN, 0};
  if (RetryInterrupted([&] { return poll(entries, 4, timeout_ms); }) < 0) return kWaitFailed;
  if (Raised(entries[0].revents)) return kStopped;
  WakeEvents seen = ConnectionEvents(entries[1].revents) | ListenerEvents(entries[2].revents);
  if (Raised(entries[3].revents)) {
    ClearWakeSignal(signals.settle);
    seen |= kSettled;
  }
  return seen;
}

class PollConnection final : public ConnectionIo {
 public:
  PollConnection(Socket socket, SocketHandle listener, ServerSignals signals)
      : socket_(std::move(socket)), listener_(listener), signals_(signals) {}

  bool SetUp(const KeepAlive& keep_alive) override { return ReadyForServing(kSystemSetUp, socket_.get(), keep_alive); }
  int Receive(char* buffer, int capacity) override { return ReceiveSome(socket_.get(), buffer, capacity); }
  int Send(const char* bytes, int length) override { return SendSome(socket_.get(), bytes, length); }
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override {
    return Poll(interest, socket_.get(), listener_, signals_, timeout_ms);
  }
  void Abort() override { ResetOnClose(socket_.get()); }

 private:
  Socket socket_;
  SocketHandle listener_;  // watched for a next client
  ServerSignals signals_;
};

class PollListener final : public ListenerIo {
 public:
  PollListener(Socket listener, ServerSignals signals) : listener_(std::move(listener)), signals_(signals) {}

  AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) override {
    Socket accepted;
    const AcceptOutcome outcome = AcceptConnection(listener_.get(), accepted);
    if (outcome != AcceptOutcome::kAccepted) return outcome;
    connection.reset(new (std::nothrow) PollConnection(std::move(accepted), listener_.get(), signals_));
    if (!connection) {
      // A client not served is reset, as at every close of the server's own; a failed
      // allocation takes nothing from `accepted`.
      ResetOnClose(accepted.get());
      return AcceptOutcome::kTryAgainLater;
    }
    return AcceptOutcome::kAccepted;
  }

  WakeEvents Wait(WakeEvents interest, int timeout_ms) override {
    return Poll(interest & kAcceptable, kInvalidSocket, listener_.get(), signals_, timeout_ms);
  }

  void Close() override { listener_.Close(); }

 private:
  Socket listener_;
  ServerSignals signals_;
};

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

bool WaitForWakeSignal(WakeSignal signal, int timeout_ms) {
  const auto deadline = MonotonicClock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd entry{Fd(signal), POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicClock::now());
    const int ready = poll(&entry, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::unique_ptr<ListenerIo> MakeListenerIo(Socket listener, ServerSignals signals) {
  return std::unique_ptr<ListenerIo>(new (std::nothrow) PollListener(std::move(listener), signals));
}
