#pragma once

#include <cstdint>

// TCP sockets over Windows Sockets or POSIX. A handle is one machine word, which holds a SOCKET
// and a file descriptor alike. Every call says whether it worked; none logs.

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};  // INVALID_SOCKET; -1 as an fd

// Owns one socket and closes it exactly once, when it goes or is closed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SocketHandle get() const { return handle_; }
  bool valid() const { return handle_ != kInvalidSocket; }
  // Hands the handle over; this object then owns nothing.
  SocketHandle Release();
  void Close();

 private:
  SocketHandle handle_ = kInvalidSocket;
};

// The system's sockets in use while this lives: on Windows one WSAStartup 2.2, balanced by a
// WSACleanup when it goes if it worked (each start needs one); nothing elsewhere. The server
// thread holds one for its whole life, so that the host's process keeps nothing of a server
// that has ended.
class SocketsInUse {
 public:
  SocketsInUse();
  ~SocketsInUse();
  SocketsInUse(const SocketsInUse&) = delete;
  SocketsInUse& operator=(const SocketsInUse&) = delete;

  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// A new IPv4 stream socket; invalid on failure.
Socket OpenTcpSocket();

// Keeps any other socket from binding the same address and port while this one holds it, yet
// lets a restart bind past connections left in TIME_WAIT.
bool ClaimAddressExclusively(SocketHandle socket);

// Binds to 127.0.0.1 at the low 16 bits of `port`.
bool BindLoopback(SocketHandle socket, std::int32_t port);

bool ListenOn(SocketHandle socket, int backlog);

enum class AcceptOutcome {
  kAccepted,
  kNoneWaiting,    // nothing to take now: wait until the listener is ready
  kTryAgain,       // a client that left before it was taken, or a signal: accept again at once
  kTryAgainLater,  // the process is out of descriptors or buffers for the moment
  kFailed,         // the listener itself is broken
};

// Takes a waiting connection into `connection` when the outcome is kAccepted.
AcceptOutcome AcceptConnection(SocketHandle listener, Socket& connection);

// Replies go out at once instead of waiting on the peer's delayed ACK.
bool DisableNagle(SocketHandle connection);

// From now on receives and sends on `connection` return kWouldBlock instead of waiting.
bool MakeNonBlocking(SocketHandle connection);

// Probes an idle connection, so that one whose peer has gone fails within
// idle + probes x interval seconds; a live peer answers the probes and is never dropped.
struct KeepAlive {
  int idle_seconds;
  int interval_seconds;
  int probes;  // where the platform lets it be set; Windows sends 10
};
bool EnableKeepAlive(SocketHandle connection, const KeepAlive& keep_alive);

// The calls that set up an accepted connection, as a table, so that a model of the system can
// stand in for them (completion_io.h); kSystemSetUp are the system's own.
struct SetUpCalls {
  bool (*make_non_blocking)(SocketHandle connection);
  bool (*disable_nagle)(SocketHandle connection);
  bool (*enable_keep_alive)(SocketHandle connection, const KeepAlive& keep_alive);
};
inline constexpr SetUpCalls kSystemSetUp{MakeNonBlocking, DisableNagle, EnableKeepAlive};

// Makes an accepted connection one to serve from a thread that must never block on it: false
// when it cannot be made non-blocking, since served blocking a client that reads nothing could
// hold up a stop for good. Without Nagle's delay or the probes it is served all the same:
// replies only wait on delayed ACKs, and a dead peer is noticed at the next failed send.
// Inline, so that the completion layer, built on its own for its model, links nothing for it.
inline bool ReadyForServing(const SetUpCalls& calls, SocketHandle connection, const KeepAlive& keep_alive) {
  if (!calls.make_non_blocking(connection)) return false;
  calls.disable_nagle(connection);
  calls.enable_keep_alive(connection, keep_alive);
  return true;
}

inline constexpr int kWouldBlock = -2;

// Bytes received into `buffer`; 0 at the peer's end, kWouldBlock, or -1 on failure.
int ReceiveSome(SocketHandle connection, char* buffer, int capacity);

// One send call: the bytes it took, kWouldBlock, or -1 on failure.
int SendSome(SocketHandle connection, const char* bytes, int length);

void CloseSocket(SocketHandle socket);

// Makes the close of `connection` a reset (SO_LINGER of 0), as a client that aborts does.
bool ResetOnClose(SocketHandle connection);
