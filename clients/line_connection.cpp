/*
 * Sends request lines over one loopback connection and hands back the reply lines. Receive looks
 * in received_ first and waits for bytes only when no '\n' is there, so replies that arrived
 * together come out one per call, even past the deadline. Running out of time ends the connection
 * for later calls too.
 */
#include "clients/line_connection.h"

namespace {

constexpr int kReceiveChunkBytes = 4096;

// What is left until `deadline`, in whole milliseconds rounded up: a wait never ends early.
int MillisecondsUntil(LineConnection::Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - LineConnection::Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

LineConnection::LineConnection(std::int32_t port, Clock::time_point deadline)
    : socket_(ConnectLoopback(port, MillisecondsUntil(deadline))) {}

bool LineConnection::Send(std::string_view lines) {
  if (!connected()) return false;
  return SendAll(socket_.get(), lines.data(), static_cast<int>(lines.size()));
}

AskOutcome LineConnection::Receive(Clock::time_point deadline, std::string& reply) {
  for (;;) {
    const std::size_t end = received_.find('\n');
    if (end != std::string::npos) {
      reply = received_.substr(0, end);
      received_.erase(0, end + 1);
      return AskOutcome::kReply;
    }
    if (!connected()) return received_.empty() ? AskOutcome::kClosed : AskOutcome::kCutOff;
    const int left = MillisecondsUntil(deadline);
    if (left == 0) {
      ResetOnClose(socket_.get());
      socket_.Close();
      return AskOutcome::kNoReply;
    }
    const WaitResult wait = WaitReadable(socket_.get(), left);
    if (wait == WaitResult::kTimedOut) continue;
    char chunk[kReceiveChunkBytes];
    const int received = wait == WaitResult::kReady ? ReceiveSome(socket_.get(), chunk, sizeof chunk) : -1;
    // Closing and going round again lets the check above choose between kClosed and kCutOff by
    // what is left in received_.
    if (received <= 0) {
      socket_.Close();
      continue;
    }
    received_.append(chunk, static_cast<std::size_t>(received));
  }
}
