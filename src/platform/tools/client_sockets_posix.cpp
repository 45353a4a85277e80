/*
 * Waits on, connects and shuts down single client sockets with poll and plain POSIX calls. A
 * connect with a time-out makes the socket non-blocking for the attempt only and then puts the old
 * flags back.
 */
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/client_sockets.h"
#include "platform/loopback_address.h"
#include "platform/loopback_connect.h"
#include "platform/posix_retry.h"

namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

}  // namespace

WaitResult WaitReadable(SocketHandle socket, int timeout_ms) {
  pollfd entry{Fd(socket), POLLIN, 0};
  const int ready = poll(&entry, 1, timeout_ms);
  // An interrupted wait counts as timed out, so kTimedOut can come before timeout_ms has passed.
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
  // With a negative time-out the socket keeps its mode, and on a blocking one connect itself does
  // the waiting.
  if (flags < 0 || (timeout_ms >= 0 && fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) != 0)) return false;
  // Not retried on EINTR: the attempt goes on, and the wait below sees how it ends.
  bool connected = connect(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EINTR)) {
    pollfd entry{Fd(socket), POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only says that the attempt is over; SO_ERROR says how: 0 when connected,
    // ECONNREFUSED after a refusal.
    connected = RetryInterrupted([&] { return poll(&entry, 1, timeout_ms); }) > 0 &&
                getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  // The flags come first in the test so that they are restored after a failed connect too.
  return fcntl(Fd(socket), F_SETFL, flags) == 0 && connected;
}
