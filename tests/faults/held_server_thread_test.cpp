// The server thread held in a step of its own (an allocation that does not return, as in a host
// that pages) while the final call is made: the call returns once its wait is over, the host's
// process lives on, the thread ends by itself once it runs again, and a restart serves.

#include <gtest/gtest.h>

#include "line_client/line_client.h"
#include "server/server_control.h"
#include "support/failing_allocator.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kHeldServerThread);
// Room for a loaded machine, under the sanitizers or Wine: this checks that the call returns,
// not how fast.
constexpr int kReturnMarginMs = 1500;
// Ends the hold of a test that fails before it releases the thread.
constexpr int kLongestHoldMs = 30000;
constexpr int kHeldWithinMs = 5000;

bool AllocationHeldWithin(int wait_ms) {
  const std::int64_t deadline = NowMilliseconds() + wait_ms;
  while (!AllocationHeld()) {
    if (NowMilliseconds() >= deadline) return false;
    SleepMilliseconds(1);
  }
  return true;
}

class HeldServerThreadTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    ExemptThisThread();
  }
  void TearDown() override {
    ReleaseHeldAllocation();
    StudyTest::TearDown();
    // A thread let go must have ended before the program goes on without it.
    EXPECT_TRUE(PortCloses(kPort, kLongestHoldMs));
  }
};

TEST_F(HeldServerThreadTest, AFinalCallLetsGoOfAThreadHeldPastItsWait) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  LineClient client(kPort);
  ASSERT_EQ(client.Ask("ping"), "ok pong");  // a ping needs no allocation
  HoldNextAllocation(kLongestHoldMs);
  ASSERT_TRUE(client.Send("status\n"));  // its reply does
  ASSERT_TRUE(AllocationHeldWithin(kHeldWithinMs));

  const std::int64_t start = NowMilliseconds();
  Final(chart);
  EXPECT_LT(NowMilliseconds() - start, kStopWaitMilliseconds + kReturnMarginMs);
  EXPECT_TRUE(AllocationHeld());  // the call did not wait for the thread's end
  EXPECT_FALSE(server_control.running.load());
  EXPECT_EQ(server_control.thread.id, 0u);
  EXPECT_EQ(server_control.held_signals, nullptr);

  // Once it runs again, it sees the stop: the line it holds is answered, then the client is reset
  // and the listener closed.
  ReleaseHeldAllocation();
  EXPECT_TRUE(client.ReadLine(kHeldWithinMs).starts_with("ok time=")) << "the held status was not answered";
  EXPECT_TRUE(client.ClosedByServer(kHeldWithinMs));
  ASSERT_TRUE(PortCloses(kPort, kHeldWithinMs));
  Regular(chart);
  EXPECT_TRUE(server_control.running.load());
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
}

}  // namespace
