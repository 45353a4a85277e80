#include "server/serve_loopback.h"

#include "platform/server_wait.h"
#include "platform/sockets.h"
#include "server/serve_connection.h"
#include "server/server_control.h"
#include "server/socket_io.h"

namespace {

constexpr int kListenBacklog = 2;

}  // namespace

void ServeLoopback(std::int32_t port, ServerSignals signals) noexcept {
  // Ends after every socket of the thread has closed.
  const SocketsInUse sockets;
  if (!sockets.started()) return;
  // The thread alone closes its listener, once it is done with it: a handle closed under a
  // thread that still waits on it could meanwhile name another socket of the host's.
  Socket listener = OpenTcpSocket();
  if (!listener.valid() || !ClaimAddressExclusively(listener.get()) || !BindLoopback(listener.get(), port) ||
      !ListenOn(listener.get(), kListenBacklog) || !MakeNonBlocking(listener.get())) {
    return;
  }
  SocketListener served(std::move(listener), signals.stop, signals.settle);
  ServeClients(served);
}
