#include <winsock2.h>
#include <mstcpip.h>

#include "platform/loopback_address.h"
#include "platform/sockets.h"

// Handles go to Winsock without a cast, which holds only while both types have the same width and
// agree on the invalid value.
static_assert(sizeof(SOCKET) == sizeof(SocketHandle));
static_assert(INVALID_SOCKET == kInvalidSocket);

namespace {

// ioctlsocket takes its command as a long; the header spells FIONBIO as an unsigned long.
constexpr long kSetNonBlocking = static_cast<long>(FIONBIO);

bool SetIntOption(SocketHandle socket, int level, int name, int value) {
  return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// A socket call's result, with "try later" told apart from a failure.
int Outcome(int result) {
  if (result != SOCKET_ERROR) return result;
  // The last error is read at once, before another Winsock call on this thread can replace it.
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
}

}  // namespace

SocketsInUse::SocketsInUse() {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// Windows ends its sockets only at the process's last cleanup: the host's own start, and any
// other still held, keep them.
SocketsInUse::~SocketsInUse() {
  if (started_) WSACleanup();
}

Socket OpenTcpSocket() { return Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

// On Windows SO_REUSEADDR would let another socket bind a port already in use, so the POSIX choice
// would do the opposite here.
bool ClaimAddressExclusively(SocketHandle socket) { return SetIntOption(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1); }

bool BindLoopback(SocketHandle socket, std::int32_t port) {
  const sockaddr_in address = LoopbackAddress(port);
  return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(socket, backlog) == 0; }

bool DisableNagle(SocketHandle connection) { return SetIntOption(connection, IPPROTO_TCP, TCP_NODELAY, TRUE); }

bool MakeNonBlocking(SocketHandle connection) {
  u_long on = 1;
  return ioctlsocket(connection, kSetNonBlocking, &on) == 0;
}

// Windows sends ten probes, one interval apart; the count cannot be set here.
bool EnableKeepAlive(SocketHandle connection, const KeepAlive& keep_alive) {
  tcp_keepalive settings{};
  settings.onoff = 1;
  settings.keepalivetime = static_cast<ULONG>(keep_alive.idle_seconds) * 1000;
  // Winsock wants milliseconds: 10 s becomes 10000. With 60 s idle, ten probes give up after about
  // 60 + 10 x 10 = 160 s, whatever keep_alive.probes says.
  settings.keepaliveinterval = static_cast<ULONG>(keep_alive.interval_seconds) * 1000;
  DWORD returned = 0;
  // The call is not overlapped, so it must be given a place for the byte count, though nothing
  // reads it.
  return WSAIoctl(connection, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
                  nullptr) == 0;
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

bool ResetOnClose(SocketHandle connection) {
  // On with a time of 0: closesocket then discards unsent data and resets the connection.
  const linger abort{1, 0};
  return setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort) == 0;
}
