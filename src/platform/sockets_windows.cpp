#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

static_assert(sizeof(SOCKET) == sizeof(SocketHandle));
static_assert(INVALID_SOCKET == kInvalidSocket);

namespace {

// 127.0.0.1 at the low 16 bits of `port`.
sockaddr_in LoopbackAddress(std::int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port & 0xffff));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}

WaitResult WaitFor(SocketHandle socket, bool writable, int timeout_ms) {
  fd_set sockets;
  FD_ZERO(&sockets);
  FD_SET(socket, &sockets);
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int ready = writable ? select(0, nullptr, &sockets, nullptr, &timeout)
                             : select(0, &sockets, nullptr, nullptr, &timeout);
  if (ready < 0) return WaitResult::kFailed;
  return ready == 0 ? WaitResult::kTimedOut : WaitResult::kReady;
}

// A socket call's result, with "try later" told apart from a failure.
int Outcome(int result) {
  if (result != SOCKET_ERROR) return result;
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

}  // namespace

void StartSockets() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

SocketHandle OpenTcpSocket() { return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP); }

void ClaimAddressExclusively(SocketHandle socket) {
  const int on = 1;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

bool BindLoopback(SocketHandle socket, std::int32_t port) {
  const sockaddr_in address = LoopbackAddress(port);
  return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(socket, backlog) == 0; }

SocketHandle AcceptConnection(SocketHandle listener) { return accept(listener, nullptr, nullptr); }

void DisableNagle(SocketHandle connection) {
  const BOOL on = TRUE;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

WaitResult WaitReadable(SocketHandle socket, int timeout_ms) { return WaitFor(socket, false, timeout_ms); }

WaitResult WaitWritable(SocketHandle connection, int timeout_ms) { return WaitFor(connection, true, timeout_ms); }

void MakeNonBlocking(SocketHandle connection) {
  u_long on = 1;
  ioctlsocket(connection, FIONBIO, &on);
}

int ReceiveSome(SocketHandle connection, char* buffer, int capacity) {
  return Outcome(recv(connection, buffer, capacity, 0));
}

int SendSome(SocketHandle connection, const char* bytes, int length) {
  return Outcome(send(connection, bytes, length, 0));
}

void CloseSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) closesocket(socket);
}

SocketHandle ConnectLoopback(std::int32_t port) {
  StartSockets();
  const SocketHandle connection = OpenTcpSocket();
  if (connection == kInvalidSocket) return kInvalidSocket;
  const sockaddr_in address = LoopbackAddress(port);
  if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    CloseSocket(connection);
    return kInvalidSocket;
  }
  DisableNagle(connection);
  return connection;
}

bool SendAll(SocketHandle connection, const char* bytes, int length) {
  while (length > 0) {
    const int sent = send(connection, bytes, length, 0);
    if (sent <= 0) return false;
    bytes += sent;
    length -= sent;
  }
  return true;
}
