// The server thread short of memory: the client in hand is dropped, the host's process lives on,
// and the next client is served; a thread that starts short of memory ends at once.

#include <gtest/gtest.h>

#include <string>

#include "line_client/line_client.h"
#include "server/server_control.h"
#include "support/allocation_fault_test.h"
#include "support/failing_allocator.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kConnectionAllocation);
// Room for a loaded machine, under the sanitizers or Wine.
constexpr int kThreadEndMs = 5000;

class ConnectionAllocationTest : public AllocationFaultTest {
 protected:
  void SetUp() override {
    AllocationFaultTest::SetUp();
    Regular(AddChart(kPort));
  }
};

TEST_F(ConnectionAllocationTest, EveryAllocationFailingDropsTheClient) {
  // A ping fits the strings' inline room and needs no allocation at all.
  for (const char* request : {"status\n", "goto 2024-01-05T10:30:00 and a long tail of words\n"}) {
    LineClient client(kPort);
    ArmAllocationFailure(1, false);
    client.Send(request);
    EXPECT_TRUE(client.ClosedByServer()) << request;
    DisarmAllocationFailure();
    EXPECT_GT(FailedAllocations(), 0) << request;
  }
  LineClient next(kPort);
  EXPECT_EQ(next.Ask("status"), "ok time=? replay=off");  // state_lock was not left held
}

TEST_F(ConnectionAllocationTest, OneFailureMidConnectionLeavesTheServerServing) {
  LineClient client(kPort);
  ASSERT_EQ(client.Ask("ping"), "ok pong");
  ArmAllocationFailure(1, true);
  client.Send("status\nping\n");
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_EQ(FailedAllocations(), 1);
  LineClient next(kPort);
  EXPECT_EQ(next.Ask("goto 2024-01-05T10:30:00"), "ok");
  EXPECT_EQ(next.Ask("status"), "ok time=? replay=off");
}

class ThreadStartAllocationTest : public AllocationFaultTest {};

// Its first throw would need the runtime's record of its exceptions, which the thread makes as it
// starts: short of memory then, it ends before serving, as one whose port is taken does, and
// the final call finds it done.
TEST_F(ThreadStartAllocationTest, AServerThreadStartingShortOfMemoryEndsAtOnceAndTheNextStartServes) {
  SimChart& chart = AddChart(kPort);
  ArmAllocationFailure(1, false);
  Regular(chart);
  const std::int64_t deadline = NowMilliseconds() + kThreadEndMs;
  while (server_control.ended_start.load() != server_control.starts && NowMilliseconds() < deadline) {
    SleepMilliseconds(1);
  }
  ASSERT_EQ(server_control.ended_start.load(), server_control.starts) << "the thread short of memory went on";
  EXPECT_GT(FailedAllocations(), 0);
  EXPECT_FALSE(PortAccepts(kPort));
  Final(chart);
  EXPECT_EQ(server_control.thread.id, 0u);
  EXPECT_EQ(server_control.held_signals, nullptr);

  DisarmAllocationFailure();
  Regular(chart);
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
}

}  // namespace
