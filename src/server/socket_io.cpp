#include "server/socket_io.h"

#include <new>

namespace {

// A connection whose peer has gone without a word (no FIN, no RST reached us) fails within
// 4 + 5 x 1 s natively and 4 + 10 x 1 s on Windows; a live client answers the probes.
constexpr KeepAlive kKeepAlive{4, 1, 5};

class SocketConnection : public ConnectionIo {
 public:
  SocketConnection(Socket socket, WakeSignal stop, WakeSignal settle, WatchedListener& listener)
      : connection_(std::move(socket), stop, settle, listener) {}
  bool watching() const { return connection_.watching(); }

  int Receive(char* buffer, int capacity) override { return connection_.Receive(buffer, capacity); }
  int Send(const char* bytes, int length) override { return connection_.Send(bytes, length); }
  WakeEvents Wait(WakeEvents interest, int timeout_ms) override { return connection_.Wait(interest, timeout_ms); }
  void Abort() override { connection_.Abort(); }

 private:
  WatchedConnection connection_;
};

}  // namespace

SocketListener::SocketListener(Socket listener, WakeSignal stop, WakeSignal settle)
    : stop_(stop), settle_(settle), watch_(std::move(listener), stop) {}

AcceptOutcome SocketListener::Accept(std::unique_ptr<ConnectionIo>& connection) {
  Socket accepted;
  const AcceptOutcome outcome = watch_.Accept(accepted);
  if (outcome != AcceptOutcome::kAccepted) return outcome;
  // Served blocking, a client that reads nothing could hold up a stop for good. A client not
  // served is reset, as at every close of the server's own.
  if (!MakeNonBlocking(accepted.get())) {
    ResetOnClose(accepted.get());
    return AcceptOutcome::kTryAgain;
  }
  // Without these the client is still served: replies only wait on delayed ACKs, and a dead
  // peer is noticed at the next failed send.
  DisableNagle(accepted.get());
  EnableKeepAlive(accepted.get(), kKeepAlive);
  std::unique_ptr<SocketConnection> served(new (std::nothrow)
                                               SocketConnection(std::move(accepted), stop_, settle_, watch_));
  if (!served) {
    ResetOnClose(accepted.get());  // a failed allocation takes nothing from `accepted`
    return AcceptOutcome::kTryAgainLater;
  }
  // One that could not be set up has been reset already.
  if (!served->watching()) return AcceptOutcome::kTryAgain;
  connection = std::move(served);
  return AcceptOutcome::kAccepted;
}
