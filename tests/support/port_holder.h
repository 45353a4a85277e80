#pragma once

#include <cstdint>

#include "platform/client_sockets.h"

// Another program listening on a port while it lives, so that a server's bind there fails.
class PortHolder {
 public:
  // Sockets are started first: a test may hold a port before anything of the study has run.
  explicit PortHolder(std::int32_t port) : socket_(StartSockets() ? OpenTcpSocket() : Socket()) {
    // Past TIME_WAIT left by earlier tests.
    held_ = ClaimAddressExclusively(socket_.get()) && BindLoopback(socket_.get(), port) && ListenOn(socket_.get(), 2);
  }

  bool held() const { return held_; }

 private:
  Socket socket_;
  bool held_ = false;
};
