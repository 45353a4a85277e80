/*
 * Carries out the calls of sockets.h with POSIX system calls, turning their results and errno into
 * the bools, counts and outcomes that callers branch on. A handle is narrowed to an int descriptor
 * on its way into the system, and a new descriptor is widened on its way back, a failed one
 * becoming kInvalidSocket. Accept, receive and send run inside RetryInterrupted, and errno is read
 * straight after it, before another call can overwrite it. No state is kept here between calls.
 */
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/loopback_address.h"
#include "platform/posix_retry.h"
#include "platform/sockets.h"

namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

SocketHandle Handle(int fd) { return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd); }

bool SetIntOption(SocketHandle socket, int level, int name, int value) {
  return setsockopt(Fd(socket), level, name, &value, sizeof value) == 0;
}

// A socket call's result, with "try later" told apart from a failure.
int Outcome(ssize_t result) {
  if (result >= 0) return static_cast<int>(result);
  // POSIX lets the two codes differ, though Linux gives them one value, so both are tested.
  return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
}

}  // namespace

SocketsInUse::SocketsInUse() : started_(true) {}

SocketsInUse::~SocketsInUse() = default;

Socket OpenTcpSocket() { return Socket(Handle(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP))); }

// Linux never lets two sockets listen on one port; SO_REUSEADDR only waives TIME_WAIT.
bool ClaimAddressExclusively(SocketHandle socket) { return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1); }

bool BindLoopback(SocketHandle socket, std::int32_t port) {
  const sockaddr_in address = LoopbackAddress(port);
  return bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool ListenOn(SocketHandle socket, int backlog) { return listen(Fd(socket), backlog) == 0; }

AcceptOutcome AcceptConnection(SocketHandle listener, Socket& connection) {
  // SOCK_CLOEXEC is set in the same step, so a program started from another thread cannot inherit
  // the descriptor. On Linux the new socket does not take over the listener's O_NONBLOCK: it
  // blocks until MakeNonBlocking.
  const int fd = RetryInterrupted([&] { return accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC); });
  if (fd >= 0) {
    // The move assignment closes whatever `connection` held before; the other outcomes leave it
    // untouched.
    connection = Socket(Handle(fd));
    return AcceptOutcome::kAccepted;
  }
  switch (errno) {
    case EAGAIN: return AcceptOutcome::kNoneWaiting;
    // Linux passes on the network errors of the pending connection, to be treated as a retry.
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM: return AcceptOutcome::kTryAgain;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return AcceptOutcome::kTryAgainLater;
    default: return AcceptOutcome::kFailed;
  }
}

bool DisableNagle(SocketHandle connection) { return SetIntOption(connection, IPPROTO_TCP, TCP_NODELAY, 1); }

bool MakeNonBlocking(SocketHandle connection) {
  // F_SETFL replaces the whole set of flags, so the present ones are read first and kept.
  const int flags = fcntl(Fd(connection), F_GETFL);
  return flags >= 0 && fcntl(Fd(connection), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool EnableKeepAlive(SocketHandle connection, const KeepAlive& keep_alive) {
  // Stops at the first option refused, so after false the probes may already be on with the
  // system's own timings.
  return SetIntOption(connection, SOL_SOCKET, SO_KEEPALIVE, 1) &&
         SetIntOption(connection, IPPROTO_TCP, TCP_KEEPIDLE, keep_alive.idle_seconds) &&
         SetIntOption(connection, IPPROTO_TCP, TCP_KEEPINTVL, keep_alive.interval_seconds) &&
         SetIntOption(connection, IPPROTO_TCP, TCP_KEEPCNT, keep_alive.probes);
}

int ReceiveSome(SocketHandle connection, char* buffer, int capacity) {
  return Outcome(RetryInterrupted([&] { return recv(Fd(connection), buffer, static_cast<std::size_t>(capacity), 0); }));
}

int SendSome(SocketHandle connection, const char* bytes, int length) {
  // A peer that has gone must not raise SIGPIPE in the host's process.
  return Outcome(
      RetryInterrupted([&] { return send(Fd(connection), bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL); }));
}

void CloseSocket(SocketHandle socket) {
  // Not retried on EINTR: Linux has freed the descriptor by then, and its number may already
  // belong to another thread's file.
  if (socket != kInvalidSocket) close(Fd(socket));
}

bool ResetOnClose(SocketHandle connection) {
  const linger abort{1, 0};
  return setsockopt(Fd(connection), SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0;
}
