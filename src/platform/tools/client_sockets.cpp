// The client socket code that reads the same on every platform.

#include "platform/client_sockets.h"

#include "platform/loopback_connect.h"

bool StartSockets() {
  // Made at the first call, even when threads race to it; a failed start is remembered, not tried
  // again.
  static const SocketsInUse sockets;
  return sockets.started();
}

Socket OpenLoopbackConnection(std::int32_t port, int timeout_ms) {
  if (!StartSockets()) return Socket{};
  Socket connection = OpenTcpSocket();
  if (!connection.valid() || !ConnectSocketToLoopback(connection.get(), port, timeout_ms) ||
      !DisableNagle(connection.get())) {
    return Socket{};
  }
  return connection;
}

bool SendAll(SocketHandle connection, const char* bytes, int length) {
  while (length > 0) {
    const int sent = SendSome(connection, bytes, length);
    // kWouldBlock is negative too, so a non-blocking connection with a full buffer fails here,
    // perhaps with part already sent.
    if (sent <= 0) return false;
    bytes += sent;
    length -= sent;
  }
  return true;
}
