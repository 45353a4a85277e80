/*
 * Implements the blocking test client over loopback sockets. Bytes received beyond the line being
 * read stay in received_ for the next ReadLine, and each wait works against a steady-clock
 * deadline, so retries and partial reads do not extend it.
 */
#include "support/line_client.h"

#include <chrono>
#include <thread>

std::int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

LineClient::LineClient(std::int32_t port, int wait_ms) {
  const std::int64_t deadline = NowMilliseconds() + wait_ms;
  for (std::int64_t left; !socket_.valid() && (left = deadline - NowMilliseconds()) > 0;) {
    // Each attempt gets only the time left, so a slow one cannot overrun wait_ms.
    socket_ = ConnectLoopback(port, static_cast<int>(left));
    if (!socket_.valid()) SleepMilliseconds(10);
  }
}

LineClient::~LineClient() { Close(); }

void LineClient::Close() { socket_.Close(); }

bool LineClient::Send(std::string_view bytes) { return SendAll(socket_.get(), bytes.data(), static_cast<int>(bytes.size())); }

std::string LineClient::ReadLine(int timeout_ms) {
  const std::int64_t deadline = NowMilliseconds() + timeout_ms;
  for (;;) {
    const std::size_t end = received_.find('\n');
    if (end != std::string::npos) {
      std::string line = received_.substr(0, end + 1);
      received_.erase(0, end + 1);
      return line;
    }
    const auto left = static_cast<int>(deadline - NowMilliseconds());
    // On a timeout the part of a line already received stays buffered, and a later call can
    // complete it.
    if (left <= 0 || WaitReadable(socket_.get(), left) != WaitResult::kReady) return "";
    char chunk[4096];
    const int got = ReceiveSome(socket_.get(), chunk, sizeof chunk);
    if (got <= 0) return "";
    received_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string LineClient::Ask(std::string_view request, int timeout_ms) {
  Send(std::string(request) + "\n");
  std::string reply = ReadLine(timeout_ms);
  // A line that is not empty ends in "\n", so this removes exactly that.
  if (!reply.empty()) reply.pop_back();
  return reply;
}

bool LineClient::ClosedByServer(int timeout_ms) {
  // Buffered bytes mean the server did send something.
  if (!received_.empty()) return false;
  if (WaitReadable(socket_.get(), timeout_ms) != WaitResult::kReady) return false;
  char byte;
  // A closed connection also becomes readable, but receiving from it yields no byte.
  return ReceiveSome(socket_.get(), &byte, 1) <= 0;
}

bool PortAccepts(std::int32_t port) { return ConnectLoopback(port).valid(); }

bool PortCloses(std::int32_t port, int wait_ms) {
  const std::int64_t deadline = NowMilliseconds() + wait_ms;
  // Probes before checking the time, so even a wait of 0 tests the port once.
  while (PortAccepts(port)) {
    if (NowMilliseconds() >= deadline) return false;
    SleepMilliseconds(10);
  }
  return true;
}
