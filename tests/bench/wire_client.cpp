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
  while ((socket_ = ConnectLoopback(port)) == kInvalidSocket && NowNanoseconds() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
  }
}

WireClient::~WireClient() { CloseSocket(socket_); }

bool WireClient::Exchange(std::string_view requests, int reply_lines, int timeout_ms) {
  if (!SendAll(socket_, requests.data(), static_cast<int>(requests.size()))) return false;
  char received[kReceiveBytes];
  while (reply_lines > 0) {
    if (WaitReadable(socket_, timeout_ms) != WaitResult::kReady) return false;
    const int got = ReceiveSome(socket_, received, kReceiveBytes);
    if (got <= 0) return false;
    reply_lines -= static_cast<int>(std::count(received, received + got, '\n'));
  }
  return true;
}
