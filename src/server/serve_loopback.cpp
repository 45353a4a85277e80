#include "server/serve_loopback.h"

#include <memory>

#include "platform/server_io.h"
#include "platform/sockets.h"
#include "server/serve_connection.h"
#include "server/server_control.h"

namespace {

constexpr int kListenBacklog = 2;

// A connection whose peer has gone without a word (no FIN, no RST reached us) fails within
// 4 + 5 x 1 s natively and 4 + 10 x 1 s on Windows; a live client answers the probes.
constexpr KeepAlive kKeepAlive{4, 1, 5};

// The listener on 127.0.0.1 at the low 16 bits of `port`; null when it could not be had, and its
// socket is then closed.
std::unique_ptr<ListenerIo> Listen(std::int32_t port, ServerSignals signals) {
  Socket listener = OpenTcpSocket();
  if (!listener.valid() || !ClaimAddressExclusively(listener.get()) || !BindLoopback(listener.get(), port) ||
      !ListenOn(listener.get(), kListenBacklog) || !MakeNonBlocking(listener.get())) {
    return nullptr;
  }
  return MakeListenerIo(std::move(listener), signals);
}

}  // namespace

void ServeLoopback(std::int32_t port, ServerSignals signals) noexcept {
  // The thread alone closes its listener, once it is done with it: a handle closed under a
  // thread that still waits on it could meanwhile name another socket of the host's.
  const std::unique_ptr<ListenerIo> clients = Listen(port, signals);
  if (clients) {
    ServeClients(*clients, kKeepAlive);
    clients->Close();
  }
  // The port is free and no shared state is touched any more. The listener goes after this,
  // awaiting what its closes cancelled.
  RaiseWakeSignal(signals.served);
}
