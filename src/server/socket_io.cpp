#include "server/socket_io.h"

namespace {

// A connection whose peer has gone without a word (no FIN, no RST reached us) fails within
// 4 + 5 x 1 s natively and 4 + 10 x 1 s on Windows; a live client answers the probes.
constexpr KeepAlive kKeepAlive{4, 1, 5};

class SocketConnection : public ConnectionIo {
 public:
  SocketConnection(Socket socket, WakeSignal stop, WakeSignal settle) : connection_(std::move(socket), stop, settle) {}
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
  // Served blocking, a client that reads nothing could hold up a stop for good.
  if (!MakeNonBlocking(accepted.get())) return AcceptOutcome::kTryAgain;
  // Without these the client is still served: replies only wait on delayed ACKs, and a dead
  // peer is noticed at the next failed send.
  DisableNagle(accepted.get());
  EnableKeepAlive(accepted.get(), kKeepAlive);
  auto served = std::make_unique<SocketConnection>(std::move(accepted), stop_, settle_);
  if (!served->watching()) return AcceptOutcome::kTryAgain;
  connection = std::move(served);
  return AcceptOutcome::kAccepted;
}
