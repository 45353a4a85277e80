#pragma once

// 127.0.0.1 at a port, the one address every socket of this project binds or connects to.

#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

// The low 16 bits of `port`, in network order.
inline sockaddr_in LoopbackAddress(std::int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port & 0xffff));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}
