/*
 * Puts the study's server under load from the client side. One helper pushes a line that never
 * ends at a port; the other takes the study through start and stop calls and pings it on some
 * cycles. Both run on the calling thread and return counts for the test to judge.
 */
#include "support/stress_support.h"

#include <string>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "study/exports.h"
#include "support/waits.h"

namespace {

constexpr int kWriteBytes = 64 * 1024;

}  // namespace

std::int64_t StreamWithoutLineEnd(std::int32_t port, std::int64_t total_bytes,
                                  const std::function<void()>& after_each_write) {
  const Socket connection = OpenLoopbackConnection(port);
  if (!connection.valid()) return 0;
  const std::string piece(kWriteBytes, 'x');
  std::int64_t sent = 0;
  // Pieces go out whole, so the count can pass the total: 100,000 bytes asked for make two writes,
  // 131,072 bytes.
  while (sent < total_bytes && SendAll(connection.get(), piece.data(), kWriteBytes)) {
    sent += kWriteBytes;
    after_each_write();
  }
  return sent;
}

CycleOutcome RunStartStopCycles(SimChart& chart, std::int32_t port, int cycles, int ping_every) {
  CycleOutcome outcome;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    CallStudy(chart, scsf_CorvaneLink, CallKind::kRegular);
    if (cycle % ping_every == 0) {
      ++outcome.pings;
      // Destroyed at the end of this block, so the client is gone before the final call.
      LineClient client(port);
      if (client.Ask("ping") == "ok pong") ++outcome.pongs;
    }
    CallStudy(chart, scsf_CorvaneLink, CallKind::kFinal);
    chart.operations.clear();
  }
  return outcome;
}
