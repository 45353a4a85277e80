#pragma once

#include <cstdint>

// Blocking TCP sockets over Windows Sockets or POSIX. A handle is one machine word so that it
// fits an atomic slot; every failure is reported by the result only, never logged.

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};  // INVALID_SOCKET; -1 as an fd

// WSAStartup 2.2 on Windows (never undone); nothing elsewhere.
void StartSockets();

// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle OpenTcpSocket();

// Keeps any other socket from binding the same address and port while this one holds it, yet
// lets a restart bind past connections left in TIME_WAIT.
void ClaimAddressExclusively(SocketHandle socket);

// Binds to 127.0.0.1 at the low 16 bits of `port`.
bool BindLoopback(SocketHandle socket, std::int32_t port);

bool ListenOn(SocketHandle socket, int backlog);

// A waiting connection, or kInvalidSocket.
SocketHandle AcceptConnection(SocketHandle listener);

// Replies go out at once instead of waiting on the peer's delayed ACK.
void DisableNagle(SocketHandle connection);

// From now on receives and sends on `connection` return kWouldBlock instead of waiting.
void MakeNonBlocking(SocketHandle connection);

inline constexpr int kWouldBlock = -2;

enum class WaitResult { kReady, kTimedOut, kFailed };

// Waits at most `timeout_ms` until `socket` has bytes (or its end) to receive, or, for a
// listener, a connection to accept.
WaitResult WaitReadable(SocketHandle socket, int timeout_ms);

// Waits at most `timeout_ms` until a small send on `connection` would not block.
WaitResult WaitWritable(SocketHandle connection, int timeout_ms);

// Bytes received into `buffer`; 0 at the peer's end, kWouldBlock, or -1 on failure.
int ReceiveSome(SocketHandle connection, char* buffer, int capacity);

// One send call: the bytes it took, kWouldBlock, or -1 on failure.
int SendSome(SocketHandle connection, const char* bytes, int length);

void CloseSocket(SocketHandle socket);

// Client side, for the command-line client and tests: a connection to 127.0.0.1 at `port`, or
// kInvalidSocket when nothing accepts there.
SocketHandle ConnectLoopback(std::int32_t port);

// Sends every byte, in as many calls as it takes; false when the connection fails.
bool SendAll(SocketHandle connection, const char* bytes, int length);
