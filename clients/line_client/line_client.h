#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/monotonic_clock.h"
#include "platform/sockets.h"
#include "protocol/line_bounds.h"

enum class LineOutcome {
  kLine,      // a whole line arrived
  kClosed,    // the connection ended (or failed) before any byte of a line
  kCutOff,    // the connection ended within a line
  kTimedOut,  // no whole line by the deadline; the connection stays open
  kTooLong,   // more than kMaxReplyLineBytes without a line end: the connection has been closed
  kStopped,   // the program was asked to end (platform/console.h); the connection stays open
};

// A client's connection to the line protocol on 127.0.0.1, for the command-line client,
// corvane-host, the tests and the benchmarks: requests go out as given, replies come back line
// by line.
class LineClient {
 public:
  using Clock = MonotonicClock;

  enum class Connect {
    kOnce,           // a refusal is final: nothing listens
    kUntilAccepted,  // a refusal is tried again until the deadline: the server is starting
  };

  // Connects, giving up at `deadline` or at a request to end the program; connected() says
  // whether anything accepted.
  LineClient(std::int32_t port, Clock::time_point deadline, Connect connect);
  // Tries again while nothing accepts, for up to `wait_ms`.
  explicit LineClient(std::int32_t port, int wait_ms = 3000);
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return socket_.valid(); }

  // Sends every byte of `bytes` (one send call when the system takes them all, as on loopback);
  // false once the connection has failed.
  bool Send(std::string_view bytes);

  // The next line, without its line end, into `line` when the outcome is kLine.
  LineOutcome Receive(Clock::time_point deadline, std::string& line);

  // Reads `count` lines and drops them, copying nothing; true when all arrived by `deadline`.
  bool SkipLines(int count, Clock::time_point deadline);

  // The next line with its "\n", or "" when none arrives within `timeout_ms` or the peer closed.
  std::string ReadLine(int timeout_ms = 3000);

  // Sends one request line and returns its reply without the "\n"; "" when none came.
  std::string Ask(std::string_view request, int timeout_ms = 3000);

  // True when the peer closes the connection within `timeout_ms` without sending anything.
  bool ClosedByServer(int timeout_ms = 3000);

  // Closes with a reset, as a client that gives up waiting does: a line of its still queued in
  // the server is then not read by a later accept (on Windows; Linux hands the bytes of a reset
  // connection over all the same).
  void Abort();

  void Close();

 private:
  // Where the next line ends in received_, receiving until one has; kLine when `end` is set.
  LineOutcome FindLineEnd(Clock::time_point deadline, std::size_t& end);

  Socket socket_;
  std::string received_;     // not yet handed out, from its first byte
  std::size_t scanned_ = 0;  // bytes of received_ known to hold no "\n"
};
