/*
 * Connects to a loopback server that may still be starting, then times out or completes one
 * exchange after another by counting line ends. Replies may arrive split or joined, as only their
 * number matters.
 */
#include "bench/wire_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "bench/latency_summary.h"

namespace {

constexpr int kReceiveBytes = 4096;
constexpr int kConnectRetryMs = 10;

}  // namespace

WireClient::WireClient(std::int32_t port, int wait_ms) {
  const std::int64_t deadline = NowNanoseconds() + std::int64_t{wait_ms} * 1'000'000;
  while (!(socket_ = ConnectLoopback(port)).valid() && NowNanoseconds() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
}

bool WireClient::Exchange(std::string_view requests, int reply_lines, int timeout_ms) {
  if (!SendAll(socket_.get(), requests.data(), static_cast<int>(requests.size()))) return false;
  char received[kReceiveBytes];
  while (reply_lines > 0) {
    // The timeout starts anew with each chunk, so it bounds each silence and not the whole
    // exchange.
    if (WaitReadable(socket_.get(), timeout_ms) != WaitResult::kReady) return false;
    const int got = ReceiveSome(socket_.get(), received, kReceiveBytes);
    if (got <= 0) return false;
    reply_lines -= static_cast<int>(std::count(received, received + got, '\n'));
  }
  return true;
}
