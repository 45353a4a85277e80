// accept in a file of its own: on Windows the server accepts by a posted AcceptEx
// (completion_io.h) and only the tests call this, so the library does not link it, nor import a
// call it never makes.

#include <winsock2.h>

#include "platform/sockets.h"

AcceptOutcome AcceptConnection(SocketHandle listener, Socket& connection) {
  const SOCKET accepted = accept(listener, nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    connection = Socket(accepted);
    return AcceptOutcome::kAccepted;
  }
  switch (WSAGetLastError()) {
    case WSAEWOULDBLOCK: return AcceptOutcome::kNoneWaiting;
    case WSAECONNRESET:
    case WSAEINTR: return AcceptOutcome::kTryAgain;
    case WSAEMFILE:
    case WSAENOBUFS: return AcceptOutcome::kTryAgainLater;
    default: return AcceptOutcome::kFailed;
  }
}
