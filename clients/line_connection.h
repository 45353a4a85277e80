#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sockets.h"

enum class AskOutcome {
  kReply,     // a whole reply line arrived
  kClosed,    // the server closed the connection first
  kNoReply,   // nothing within the time given
};

// One connection to the line protocol on 127.0.0.1, for a client's requests in turn.
class LineConnection {
 public:
  // Connects once; connected() says whether anything accepted.
  explicit LineConnection(std::int32_t port);
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  bool connected() const { return socket_.valid(); }

  // Sends `request` and a line end, then waits up to `timeout_ms` for the reply line, which it
  // returns without its line end.
  AskOutcome Ask(std::string_view request, int timeout_ms, std::string& reply);

 private:
  Socket socket_;
  std::string received_;
};
