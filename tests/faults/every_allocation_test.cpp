// Every allocation that serving a connection makes on the server thread, failed in turn: for
// k = 1, 2, ... the k-th fails, until a connection goes through with none failing. Each time
// the process lives on, state_lock is free, and the next connection is served.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "server/handle_command.h"
#include "shared/shared_state.h"
#include "support/allocation_fault_test.h"
#include "support/failing_allocator.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kEveryAllocation);
constexpr int kMostAllocations = 500;
constexpr char kPublishedStatus[] = "ok time=2024-01-05T10:30:00 replay=on";

struct Exchange {
  std::string requests;  // sent in one write
  std::vector<std::string> replies;
};

// One connection's worth of requests, each batch written at once; long enough texts that the
// framer, the target and the replies all need the heap.
std::vector<Exchange> Script() {
  const std::string long_word(1500, 'w');  // spans several 512-byte receive chunks
  return {
      {"ping\nhello\nstatus\n", {"ok pong", "ok name=SierraChart v=1 caps=goto,power", kPublishedStatus}},
      {"goto 2024-01-05T10:30:00 and a tail long enough for the heap\n", {"ok"}},
      {long_word + "\n", {"err unknown command: " + long_word}},
      {"power\nstatus\n", {"ok", kPublishedStatus}},
      {"info\n", {HandleCommand("info")}},
  };
}

// The replies the connection got, in order, up to the first one missing. It connects once: the
// server resets a client it drops, which can reach the client while it is still connecting, and
// a connect made again would be served with nothing left to fail.
std::vector<std::string> RunScript(const std::vector<Exchange>& script) {
  std::vector<std::string> replies;
  LineClient client(kPort, LineClient::Clock::now() + std::chrono::seconds(3), LineClient::Connect::kOnce);
  for (const Exchange& exchange : script) {
    if (!client.Send(exchange.requests)) return replies;
    for (std::size_t i = 0; i < exchange.replies.size(); ++i) {
      std::string reply = client.ReadLine();
      if (reply.empty()) return replies;
      reply.pop_back();
      replies.push_back(std::move(reply));
    }
  }
  return replies;
}

bool StateLockIsFree() {
  if (!shared_state.state_lock.try_lock()) return false;
  shared_state.state_lock.unlock();
  return true;
}

class EveryAllocationTest : public AllocationFaultTest {};

TEST_F(EveryAllocationTest, EachAllocationOfAConnectionFailingInTurn) {
  SimChart& chart = AddChart(kPort);
  chart.replay.state = 2;  // a paused replay at a set clock: the status text is a long one
  chart.record.chart_clock = 3'913'612'200'000'000;
  Regular(chart);
  // Served once, so that the listener's records, made once for every client, are there.
  ASSERT_EQ(LineClient(kPort).Ask("ping"), "ok pong");

  const std::vector<Exchange> script = Script();
  std::vector<std::string> all_replies;
  for (const Exchange& exchange : script)
    all_replies.insert(all_replies.end(), exchange.replies.begin(), exchange.replies.end());

  int fail_at = 1;
  for (; fail_at <= kMostAllocations; ++fail_at) {
    ArmAllocationFailure(fail_at, true);
    const std::vector<std::string> replies = RunScript(script);
    const bool failed = FailedAllocations() > 0;
    DisarmAllocationFailure();
    if (!failed) {
      EXPECT_EQ(replies, all_replies);
      break;
    }
    // The connection ends where the allocation failed; what came before it is intact.
    ASSERT_LT(replies.size(), all_replies.size()) << "failing allocation " << fail_at;
    EXPECT_EQ(replies, std::vector<std::string>(all_replies.begin(), all_replies.begin() + std::ssize(replies)))
        << "failing allocation " << fail_at;
    ASSERT_TRUE(StateLockIsFree()) << "failing allocation " << fail_at;
    LineClient next(kPort);
    ASSERT_EQ(next.Ask("status"), kPublishedStatus) << "failing allocation " << fail_at;
  }
  EXPECT_GT(fail_at, 1) << "serving a connection allocated nothing";
  EXPECT_LE(fail_at, kMostAllocations) << "no run went through without a failure";
}

}  // namespace
