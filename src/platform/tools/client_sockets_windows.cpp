#include <winsock2.h>
#include <mstcpip.h>

#include "platform/client_sockets.h"
#include "platform/interrupt_wake.h"
#include "platform/loopback_address.h"
#include "platform/loopback_connect.h"

namespace {

// ioctlsocket takes its command as a long; the header spells FIONBIO as an unsigned long.
constexpr long kSetNonBlocking = static_cast<long>(FIONBIO);

// Windows retries a refused SYN for about 2 s, also on loopback, where a refusal is final: no
// retransmission makes it fail at once. Windows 8 and later; elsewhere the connect is as before.
void FailRefusalAtOnce(SocketHandle socket) {
  TCP_INITIAL_RTO_PARAMETERS parameters{};
  parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
  parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
  DWORD returned = 0;
  WSAIoctl(socket, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned, nullptr, nullptr);
}

// Puts the wake of a request to end into `readable`, when there is one.
void AddWake(fd_set& readable) {
  const SocketHandle wake = InterruptWake();
  if (wake != kInvalidSocket) FD_SET(wake, &readable);
}

bool WakeIsSet(fd_set& readable) {
  const SocketHandle wake = InterruptWake();
  return wake != kInvalidSocket && FD_ISSET(wake, &readable);
}

}  // namespace

// Windows answers a SYN past a full backlog with a reset, as it does where nothing listens.
const bool kFullBacklogRefuses = true;

WaitResult WaitReadable(SocketHandle socket, int timeout_ms) {
  bool stopped = false;
  const int ready = WaitWatchingInterrupt(timeout_ms, stopped, [&](int wait_ms) {
    fd_set sockets;
    FD_ZERO(&sockets);
    FD_SET(socket, &sockets);
    AddWake(sockets);
    timeval timeout{wait_ms / 1000, (wait_ms % 1000) * 1000};
    const int selected = select(0, &sockets, nullptr, nullptr, &timeout);
    stopped = selected > 0 && WakeIsSet(sockets);
    return selected;
  });
  if (stopped) return WaitResult::kStopped;
  if (ready < 0) return WaitResult::kFailed;
  return ready == 0 ? WaitResult::kTimedOut : WaitResult::kReady;
}

bool ShutdownSending(SocketHandle connection) { return shutdown(connection, SD_SEND) == 0; }

void CloseListenerUnderAccept(Socket& listener) { listener.Close(); }

bool SetReceiveBufferBytes(SocketHandle connection, int bytes) {
  return setsockopt(connection, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

bool ConnectSocketToLoopback(SocketHandle socket, std::int32_t port, int timeout_ms) {
  const sockaddr_in address = LoopbackAddress(port);
  FailRefusalAtOnce(socket);
  if (timeout_ms < 0) return connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  u_long on = 1;
  if (ioctlsocket(socket, kSetNonBlocking, &on) != 0) return false;
  bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    // A connect that fails shows in the exception set, one that succeeds in the write set.
    fd_set writable;
    fd_set failed;
    bool stopped = false;
    const auto select_once = [&](int wait_ms) {
      fd_set woken;
      FD_ZERO(&writable);
      FD_SET(socket, &writable);
      FD_ZERO(&failed);
      FD_SET(socket, &failed);
      FD_ZERO(&woken);
      AddWake(woken);
      timeval timeout{wait_ms / 1000, (wait_ms % 1000) * 1000};
      // A set given to select must hold a socket.
      const int selected = select(0, woken.fd_count > 0 ? &woken : nullptr, &writable, &failed, &timeout);
      stopped = selected > 0 && WakeIsSet(woken);
      return selected;
    };
    const bool ready = WaitWatchingInterrupt(timeout_ms, stopped, select_once) > 0;
    int error = 0;
    int length = sizeof error;
    // Given up on: a connection the server may already have queued ends with a reset, not an end.
    if (stopped) ResetOnClose(socket);
    connected = ready && !stopped && FD_ISSET(socket, &writable) &&
                getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
  }
  u_long off = 0;
  return ioctlsocket(socket, kSetNonBlocking, &off) == 0 && connected;
}
