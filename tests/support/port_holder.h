#pragma once

#include <cstdint>

#include "platform/sockets.h"

// Another program listening on a port while it lives, so that a server's bind there fails.
class PortHolder {
 public:
  explicit PortHolder(std::int32_t port) : socket_(OpenTcpSocket()) {
    ClaimAddressExclusively(socket_);  // past TIME_WAIT left by earlier tests
    held_ = BindLoopback(socket_, port) && ListenOn(socket_, 2);
  }
  ~PortHolder() { CloseSocket(socket_); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

  bool held() const { return held_; }

 private:
  SocketHandle socket_;
  bool held_ = false;
};
