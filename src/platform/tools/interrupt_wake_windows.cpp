#include <winsock2.h>

#include "platform/client_sockets.h"
#include "platform/interrupt_wake.h"
#include "platform/loopback_address.h"

// A datagram to itself: select sees the socket readable from then on, since nothing reads it.
InterruptWakeEnds MakeInterruptWake() {
  if (!StartSockets()) return {};
  SOCKET socket_handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_handle == INVALID_SOCKET) return {};
  sockaddr_in address = LoopbackAddress(0);
  int length = sizeof address;
  if (bind(socket_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket_handle, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(socket_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    closesocket(socket_handle);
    return {};
  }
  return {socket_handle, socket_handle};
}
