#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sockets.h"

enum class AskOutcome {
  kReply,     // a whole reply line arrived
  kClosed,    // the server closed the connection before any byte of a reply
  kCutOff,    // the server closed the connection within a reply line
  kNoReply,   // nothing by the deadline: the connection has been reset
};

// One connection to the line protocol on 127.0.0.1, for a client's requests in turn.
class LineConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects, giving up at `deadline`; connected() says whether anything accepted.
  LineConnection(std::int32_t port, Clock::time_point deadline);
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  bool connected() const { return socket_.valid(); }

  // `lines`, each with its line end, in one write; false when the connection has failed.
  bool Send(std::string_view lines);

  // The next reply line, without its line end. A client that stops waiting resets the
  // connection, so that a line of its still queued in the server is not read by a later accept
  // (on Windows; Linux hands the bytes of a reset connection over all the same).
  AskOutcome Receive(Clock::time_point deadline, std::string& reply);

 private:
  Socket socket_;
  std::string received_;
};
