#include "server/serve_loopback.h"

#include "platform/server_wait.h"
#include "platform/sockets.h"
#include "server/serve_connection.h"
#include "server/socket_io.h"
#include "shared/shared_state.h"

static_assert(kNoSocket == kInvalidSocket);

namespace {

constexpr int kListenBacklog = 2;

}  // namespace

void ServeLoopback(std::int32_t port) noexcept {
  const bool sockets_started = StartSockets();
  const Socket listener = OpenTcpSocket();
  shared_state.listen_socket.store(listener.get());
  if (sockets_started && listener.valid() && ClaimAddressExclusively(listener.get()) &&
      BindLoopback(listener.get(), port) && ListenOn(listener.get(), kListenBacklog) &&
      MakeNonBlocking(listener.get())) {
    SocketListener served(listener.get(), shared_state.stop_signal, shared_state.settle_signal);
    if (served.watching()) ServeClients(served);
  }
  // The thread alone closes its listener, once it is done with it: a handle closed under a
  // thread that still waits on it could meanwhile name another socket of the host's.
  shared_state.listen_socket.store(kNoSocket);
}
