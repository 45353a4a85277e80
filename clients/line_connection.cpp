#include "clients/line_connection.h"

#include <chrono>

namespace {

constexpr int kReceiveChunkBytes = 4096;

std::int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LineConnection::LineConnection(std::int32_t port) : socket_(ConnectLoopback(port)) {}

AskOutcome LineConnection::Ask(std::string_view request, int timeout_ms, std::string& reply) {
  const std::string line = std::string(request) + "\n";
  if (!SendAll(socket_.get(), line.data(), static_cast<int>(line.size()))) return AskOutcome::kClosed;
  const std::int64_t deadline = NowMilliseconds() + timeout_ms;
  for (;;) {
    const std::size_t end = received_.find('\n');
    if (end != std::string::npos) {
      reply = received_.substr(0, end);
      received_.erase(0, end + 1);
      return AskOutcome::kReply;
    }
    const auto left = static_cast<int>(deadline - NowMilliseconds());
    if (left <= 0) return AskOutcome::kNoReply;
    const WaitResult wait = WaitReadable(socket_.get(), left);
    if (wait == WaitResult::kTimedOut) continue;
    char chunk[kReceiveChunkBytes];
    const int received = wait == WaitResult::kReady ? ReceiveSome(socket_.get(), chunk, sizeof chunk) : -1;
    if (received <= 0) return AskOutcome::kClosed;
    received_.append(chunk, static_cast<std::size_t>(received));
  }
}
