#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sockets.h"

// A test's TCP client of the line protocol on 127.0.0.1, on the ports of support/test_ports.h.
class LineClient {
 public:
  // Connects, retrying for up to `wait_ms` while nothing accepts yet; never waits longer.
  explicit LineClient(std::int32_t port, int wait_ms = 3000);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return socket_.valid(); }
  // False once the connection has failed.
  bool Send(std::string_view bytes);
  // The next line with its "\n", or "" when none arrives within `timeout_ms` or the peer closed.
  std::string ReadLine(int timeout_ms = 3000);
  // Sends one request line and returns its reply without the "\n".
  std::string Ask(std::string_view request, int timeout_ms = 3000);
  // True when the server closes the connection within `timeout_ms` without sending anything.
  bool ClosedByServer(int timeout_ms = 3000);
  void Close();

 private:
  Socket socket_;
  std::string received_;
};

// True while something accepts connections at `port`.
bool PortAccepts(std::int32_t port);

// Waits until nothing accepts at `port` any more, for up to `wait_ms`.
bool PortCloses(std::int32_t port, int wait_ms = 3000);

// The milliseconds of a steady clock, for waits in tests.
std::int64_t NowMilliseconds();

// Sleeps this thread.
void SleepMilliseconds(int milliseconds);
