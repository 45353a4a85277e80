// The server started and stopped through the study's calls many times over: every start
// serves, every final call returns, and none leaves a handle or a start of the system's sockets
// behind.

#include <gtest/gtest.h>

#include "line_client/line_client.h"
#include "platform/process_usage.h"
#include "server/server_control.h"
#include "support/stress_support.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kRestart);
constexpr int kCycles = 500;
constexpr int kPingEvery = 25;
// A stopped server thread gives up its start of the system's sockets after the final call has
// returned, on its way to its end; this long at most, on a loaded machine under Wine.
constexpr int kThreadEndMs = 5000;

// The starts of the system's sockets that the process holds, once they are `most` or fewer or
// kThreadEndMs has passed. A thread that kept its start would leave one a cycle behind.
int SocketStartsHeldAtMost(int most) {
  const std::int64_t deadline = NowMilliseconds() + kThreadEndMs;
  int held = SocketStartsHeld();
  while (held > most && NowMilliseconds() < deadline) {
    SleepMilliseconds(1);
    held = SocketStartsHeld();
  }
  return held;
}

class RestartTest : public StudyTest {};

TEST_F(RestartTest, FiveHundredStartsAndStopsEachServeAndEndAndLeaveNoHandleNorSocketStart) {
  SimChart& chart = AddChart(kPort);
  RunStartStopCycles(chart, kPort, kPingEvery, kPingEvery);  // whatever a first use opens for good
  const int handles_before = OpenHandleCount();              // below 0 where the system counts none
  const int socket_starts_before = SocketStartsHeld();       // the same; the last thread's too, if it has not ended
  const CycleOutcome outcome = RunStartStopCycles(chart, kPort, kCycles, kPingEvery);
  EXPECT_EQ(outcome.pings, kCycles / kPingEvery);
  EXPECT_EQ(outcome.pongs, outcome.pings);
  if (handles_before >= 0) {
    EXPECT_EQ(OpenHandleCount(), handles_before);
  }
  if (socket_starts_before >= 0) {
    EXPECT_LE(SocketStartsHeldAtMost(socket_starts_before), socket_starts_before);
  }
  EXPECT_FALSE(server_control.running.load());
  EXPECT_EQ(server_control.thread.id, 0u);

  Regular(chart);
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("status"), "ok time=? replay=off");
}

}  // namespace
