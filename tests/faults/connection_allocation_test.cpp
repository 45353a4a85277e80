// The server thread short of memory: the client in hand is dropped, the host's process lives on,
// and the next client is served.

#include <gtest/gtest.h>

#include <string>

#include "line_client/line_client.h"
#include "support/failing_allocator.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kConnectionAllocation);

class ConnectionAllocationTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    ExemptThisThread();
    Regular(AddChart(kPort));
  }
  void TearDown() override {
    DisarmAllocationFailure();
    StudyTest::TearDown();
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

}  // namespace
