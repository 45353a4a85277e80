// A request to end, when the wake that every wait watches could not be made
// (support/no_interrupt_wake.cpp stands in for its maker): it still ends a wait, which then looks
// at it between shorter waits. One request per process: this program holds one test.

#include <gtest/gtest.h>

#include <string>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/console.h"
#include "platform/interrupt_wake.h"
#include "platform/program_thread.h"
#include "support/port_holder.h"
#include "support/raise_interrupt.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kConsole);

TEST(InterruptWithoutWakeTest, ARequestToEndEndsAWaitForAReply) {
  WatchForInterrupt();
  ASSERT_EQ(InterruptWake(), kInvalidSocket) << "the wake was made: the test would show nothing";
  // A listener that never accepts: the connection waits in its backlog, and no reply ever comes.
  const PortHolder listener(kPort);
  ASSERT_TRUE(listener.held());
  LineClient client(kPort, 5000);
  ASSERT_TRUE(client.connected());

  // Raised while the wait runs, once it has slept through a few of its looks.
  ProgramThread interrupter([] {
    SleepMilliseconds(4 * kInterruptLookMs);
    RaiseInterrupt();
  });
  std::string line;
  // A wait that misses the request runs out its time instead: kTimedOut.
  EXPECT_EQ(client.Receive(LineClient::Clock::now() + std::chrono::seconds(10), line), LineOutcome::kStopped);
  EXPECT_TRUE(InterruptRequested());
  EXPECT_EQ(InterruptionSeen().exit_status, 130);
  interrupter.Join();
}

}  // namespace
