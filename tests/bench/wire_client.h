#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sockets.h"

// One benchmark connection: sends a batch of request lines in one write and waits for as many
// reply lines, so every measured exchange is one client write and the server's replies.
class WireClient {
 public:
  // Connects, retrying for up to `wait_ms` while nothing accepts yet.
  WireClient(std::int32_t port, int wait_ms);
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return socket_.valid(); }

  // False when the connection fails or a reply line is more than `timeout_ms` late.
  bool Exchange(std::string_view requests, int reply_lines, int timeout_ms);

 private:
  Socket socket_;
};
