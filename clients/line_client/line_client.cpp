/*
 * Speaks a line protocol over a loopback socket, gathering received bytes in one buffer.
 * FindLineEnd alone fills that buffer and watches the deadline, while Receive and SkipLines cut
 * finished lines from its front. The calls that take a timeout turn it into a deadline first. The
 * buffer outlives the connection, so lines that arrived before a close can still be read.
 */
#include "line_client/line_client.h"

#include <thread>

#include "platform/client_sockets.h"
#include "platform/console.h"

namespace {

constexpr int kReceiveChunkBytes = 4096;
constexpr auto kConnectRetryPause = std::chrono::milliseconds(10);

// What is left until `deadline`, in whole milliseconds rounded up: a wait never ends early.
int MillisecondsUntil(LineClient::Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - LineClient::Clock::now()).count();
  // A deadline already passed gives 0, which the callers take as time being up.
  return left < 0 ? 0 : static_cast<int>(left);
}

LineClient::Clock::time_point After(int milliseconds) {
  return LineClient::Clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

LineClient::LineClient(std::int32_t port, Clock::time_point deadline, Connect connect) {
  for (;;) {
    socket_ = OpenLoopbackConnection(port, MillisecondsUntil(deadline));
    // Checked after an attempt, so even a deadline already passed gets one try.
    if (socket_.valid() || connect == Connect::kOnce || MillisecondsUntil(deadline) == 0 || InterruptRequested()) {
      return;
    }
    std::this_thread::sleep_for(kConnectRetryPause);
  }
}

LineClient::LineClient(std::int32_t port, int wait_ms) : LineClient(port, After(wait_ms), Connect::kUntilAccepted) {}

bool LineClient::Send(std::string_view bytes) {
  return connected() && SendAll(socket_.get(), bytes.data(), static_cast<int>(bytes.size()));
}

LineOutcome LineClient::FindLineEnd(Clock::time_point deadline, std::size_t& end) {
  for (;;) {
    // The search resumes where the last one stopped, so a line arriving in many chunks is not
    // scanned again from its start.
    end = received_.find('\n', scanned_);
    // Past the bound no line end can be trusted: the rest of the stream is dropped with it.
    const std::size_t line_bytes = end == std::string::npos ? received_.size() : end;
    if (line_bytes > kMaxReplyLineBytes) {
      Close();
      received_ = std::string();
      scanned_ = 0;
      return LineOutcome::kTooLong;
    }
    if (end != std::string::npos) return LineOutcome::kLine;
    scanned_ = received_.size();
    // Reached only when the buffer holds no whole line: with "a\nb" left after a close, the first
    // call yields "a" and the next reports kCutOff.
    if (!connected()) return received_.empty() ? LineOutcome::kClosed : LineOutcome::kCutOff;
    const int left = MillisecondsUntil(deadline);
    if (left == 0) return LineOutcome::kTimedOut;
    const WaitResult wait = WaitReadable(socket_.get(), left);
    if (wait == WaitResult::kTimedOut) continue;  // a signal, or the rounding of the wait: look at the clock again
    if (wait == WaitResult::kStopped) return LineOutcome::kStopped;
    char chunk[kReceiveChunkBytes];
    // A failed wait is given the same value as a failed receive, so both end the connection below.
    const int got = wait == WaitResult::kReady ? ReceiveSome(socket_.get(), chunk, sizeof chunk) : -1;
    if (got <= 0) {
      Close();
      // Going round again lets the check above choose between kClosed and kCutOff from what is
      // buffered.
      continue;
    }
    received_.append(chunk, static_cast<std::size_t>(got));
  }
}

LineOutcome LineClient::Receive(Clock::time_point deadline, std::string& line) {
  std::size_t end = 0;
  const LineOutcome outcome = FindLineEnd(deadline, end);
  if (outcome != LineOutcome::kLine) return outcome;
  line.assign(received_, 0, end);
  received_.erase(0, end + 1);
  // Erasing shifts the remaining bytes to the front, and they may already hold another whole line.
  // A stale mark could skip its end.
  scanned_ = 0;
  return outcome;
}

bool LineClient::SkipLines(int count, Clock::time_point deadline) {
  for (std::size_t end = 0; count > 0; --count) {
    if (FindLineEnd(deadline, end) != LineOutcome::kLine) return false;
    received_.erase(0, end + 1);
    scanned_ = 0;
  }
  return true;
}

std::string LineClient::ReadLine(int timeout_ms) {
  std::string line;
  if (Receive(After(timeout_ms), line) != LineOutcome::kLine) return "";
  line += '\n';
  return line;
}

std::string LineClient::Ask(std::string_view request, int timeout_ms) {
  Send(std::string(request) + "\n");
  std::string reply;
  return Receive(After(timeout_ms), reply) == LineOutcome::kLine ? reply : "";
}

bool LineClient::ClosedByServer(int timeout_ms) {
  std::string line;
  // A line, or part of one, before the close gives another outcome and so false.
  return Receive(After(timeout_ms), line) == LineOutcome::kClosed;
}

void LineClient::Abort() {
  // Must come before Close, since the setting takes effect when the socket is closed.
  if (connected()) ResetOnClose(socket_.get());
  Close();
}

void LineClient::Close() { socket_.Close(); }
