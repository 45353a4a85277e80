#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

SocketHandle Handle(int fd) { return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd); }

// 127.0.0.1 at the low 16 bits of `port`.
sockaddr_in LoopbackAddress(std::int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port & 0xffff));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}

WaitResult WaitFor(SocketHandle socket, short events, int timeout_ms) {
  pollfd entry{Fd(socket), events, 0};
  const int ready = poll(&entry, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? WaitResult::kTimedOut : WaitResult::kFailed;
  return ready == 0 ? WaitResult::kTimedOut : WaitResult::kReady;
}

// A socket call's result, with "try later" told apart from a failure.
int Outcome(ssize_t result) {
  if (result >= 0) return static_cast<int>(result);
  return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
}

}  // namespace

void StartSockets() {}

SocketHandle OpenTcpSocket() { return Handle(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }

// Linux never lets two sockets listen on one port; SO_REUSEADDR only waives TIME_WAIT.
void ClaimAddressExclusively(SocketHandle socket) {
  const int on = 1;
  setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool BindLoopback(SocketHandle socket, std::int32_t port) {
  const sockaddr_in address = LoopbackAddress(port);
  return bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(Fd(socket), backlog) == 0; }

SocketHandle AcceptConnection(SocketHandle listener) {
  int fd;
  do {
    fd = accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return Handle(fd);
}

void DisableNagle(SocketHandle connection) {
  const int on = 1;
  setsockopt(Fd(connection), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

WaitResult WaitReadable(SocketHandle socket, int timeout_ms) { return WaitFor(socket, POLLIN, timeout_ms); }

WaitResult WaitWritable(SocketHandle connection, int timeout_ms) { return WaitFor(connection, POLLOUT, timeout_ms); }

void MakeNonBlocking(SocketHandle connection) {
  const int flags = fcntl(Fd(connection), F_GETFL);
  if (flags >= 0) fcntl(Fd(connection), F_SETFL, flags | O_NONBLOCK);
}

int ReceiveSome(SocketHandle connection, char* buffer, int capacity) {
  ssize_t received;
  do {
    received = recv(Fd(connection), buffer, static_cast<std::size_t>(capacity), 0);
  } while (received < 0 && errno == EINTR);
  return Outcome(received);
}

int SendSome(SocketHandle connection, const char* bytes, int length) {
  ssize_t sent;
  do {
    // A peer that has gone must not raise SIGPIPE in the host's process.
    sent = send(Fd(connection), bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return Outcome(sent);
}

void CloseSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) close(Fd(socket));
}

SocketHandle ConnectLoopback(std::int32_t port) {
  const SocketHandle connection = OpenTcpSocket();
  if (connection == kInvalidSocket) return kInvalidSocket;
  const sockaddr_in address = LoopbackAddress(port);
  int result;
  do {
    result = connect(Fd(connection), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    CloseSocket(connection);
    return kInvalidSocket;
  }
  DisableNagle(connection);
  return connection;
}

bool SendAll(SocketHandle connection, const char* bytes, int length) {
  while (length > 0) {
    const ssize_t sent = send(Fd(connection), bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<int>(sent);
  }
  return true;
}
