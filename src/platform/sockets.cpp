// The socket code that reads the same on every platform, over the per-platform calls.

#include "platform/sockets.h"

#include "platform/loopback_connect.h"

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.Release();
  }
  return *this;
}

SocketHandle Socket::Release() {
  const SocketHandle handle = handle_;
  handle_ = kInvalidSocket;
  return handle;
}

void Socket::Close() {
  if (valid()) CloseSocket(Release());
}

Socket ConnectLoopback(std::int32_t port, int timeout_ms) {
  if (!StartSockets()) return Socket{};
  Socket connection = OpenTcpSocket();
  if (!connection.valid() || !ConnectToLoopback(connection.get(), port, timeout_ms) ||
      !DisableNagle(connection.get())) {
    return Socket{};
  }
  return connection;
}

bool SendAll(SocketHandle connection, const char* bytes, int length) {
  while (length > 0) {
    const int sent = SendSome(connection, bytes, length);
    if (sent <= 0) return false;
    bytes += sent;
    length -= sent;
  }
  return true;
}
