#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/client_sockets.h"
#include "platform/interrupt_wake.h"
#include "platform/loopback_address.h"
#include "platform/loopback_connect.h"
#include "platform/posix_retry.h"

namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// poll of `socket` for `events` beside the wake of a request to end, or without a wake looking
// at the request between shorter polls; `stopped` once it has come. A signal (-1, EINTR) shows
// at the next poll if it was the request to end.
int PollWithWake(SocketHandle socket, short events, int timeout_ms, bool& stopped) {
  return WaitWatchingInterrupt(timeout_ms, stopped, [&](int wait_ms) {
    const SocketHandle wake = InterruptWake();
    pollfd entries[] = {{Fd(socket), events, 0}, {wake == kInvalidSocket ? -1 : Fd(wake), POLLIN, 0}};
    const int ready = poll(entries, 2, wait_ms);
    stopped = ready > 0 && entries[1].revents != 0;
    return ready;
  });
}

}  // namespace

// A full backlog drops the SYN, and the connect waits while the system sends it again.
const bool kFullBacklogRefuses = false;

WaitResult WaitReadable(SocketHandle socket, int timeout_ms) {
  bool stopped = false;
  const int ready = PollWithWake(socket, POLLIN, timeout_ms, stopped);
  if (stopped) return WaitResult::kStopped;
  if (ready < 0) return errno == EINTR ? WaitResult::kTimedOut : WaitResult::kFailed;
  return ready == 0 ? WaitResult::kTimedOut : WaitResult::kReady;
}

bool ShutdownSending(SocketHandle connection) { return shutdown(Fd(connection), SHUT_WR) == 0; }

void CloseListenerUnderAccept(Socket& listener) {
  shutdown(Fd(listener.get()), SHUT_RDWR);
  listener.Close();
}

bool SetReceiveBufferBytes(SocketHandle connection, int bytes) {
  return setsockopt(Fd(connection), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool ConnectSocketToLoopback(SocketHandle socket, std::int32_t port, int timeout_ms) {
  const sockaddr_in address = LoopbackAddress(port);
  const int flags = fcntl(Fd(socket), F_GETFL);
  if (flags < 0 || (timeout_ms >= 0 && fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) != 0)) return false;
  // Not retried on EINTR: the attempt goes on, and the wait below sees how it ends.
  bool connected = connect(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
    bool stopped = false;
    const int ready = RetryInterrupted([&] { return PollWithWake(socket, POLLOUT, timeout_ms, stopped); });
    int error = 0;
    socklen_t length = sizeof error;
    // Given up on: a connection the server may already have queued ends with a reset, not an end.
    if (stopped) ResetOnClose(socket);
    connected =
        !stopped && ready > 0 && getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  return fcntl(Fd(socket), F_SETFL, flags) == 0 && connected;
}
