// "progress MS" over real TCP: the reply comes when the study settles the move, or at its time,
// and nothing the client sends meanwhile is lost or answered out of order.

#include <gtest/gtest.h>

#include <string>

#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "server/handle_command.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kMoveWait);

class MoveWaitTest : public StudyTest {
 protected:
  void SetUp() override {
    StudyTest::SetUp();
    chart_ = &AddChart(kPort);
    Regular(*chart_);
    ASSERT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
  }

  // Calls the study until it has launched the replay, seen it run and paused it.
  void CallUntilSettled() {
    for (int i = 0; i < 3; ++i) Regular(*chart_);
  }

  SimChart* chart_ = nullptr;
};

// Everything the server sends until it ends the connection; "(still open)" after it when it has
// not within `wait_ms`.
std::string ReadToTheEnd(SocketHandle connection, int wait_ms) {
  const std::int64_t deadline = NowMilliseconds() + wait_ms;
  std::string received;
  char chunk[256];
  while (NowMilliseconds() < deadline) {
    const WaitResult wait = WaitReadable(connection, static_cast<int>(deadline - NowMilliseconds()));
    if (wait == WaitResult::kTimedOut) continue;
    const int got = wait == WaitResult::kReady ? ReceiveSome(connection, chunk, sizeof chunk) : -1;
    if (got <= 0) return received;
    received.append(chunk, static_cast<std::size_t>(got));
  }
  return received + "(still open)";
}

TEST_F(MoveWaitTest, TheReplyComesWhenTheMoveEndsAndTheLinesBehindItFollowInOrder) {
  LineClient client(kPort);
  ASSERT_TRUE(client.Send("goto 2024-01-05T10:30:00\nprogress 60000\n"));
  ASSERT_TRUE(client.Send("ping\nprogress\n"));
  EXPECT_EQ(client.ReadLine(100), "") << "answered before the move ended";
  CallUntilSettled();
  EXPECT_EQ(client.ReadLine(), "ok\n");  // the goto's reply leaves with the held one
  EXPECT_EQ(client.ReadLine(), "ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on\n");
  EXPECT_EQ(client.ReadLine(), "ok pong\n");
  EXPECT_EQ(client.ReadLine(), "ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on\n");
}

TEST_F(MoveWaitTest, TheReplyComesAtItsTimeWhenNoMoveEnds) {
  LineClient client(kPort);
  const std::int64_t asked = NowMilliseconds();
  ASSERT_TRUE(client.Send("goto 2024-01-05T10:30:00\nprogress 50\n"));
  EXPECT_EQ(client.ReadLine(), "ok\n");
  EXPECT_GE(NowMilliseconds() - asked, 40);
  EXPECT_EQ(client.ReadLine(), "ok queued=1 settled=0 outcome=none time=? replay=off\n");
}

TEST_F(MoveWaitTest, AMoveAlreadyEndedIsAnsweredAtOnce) {
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  CallUntilSettled();
  EXPECT_EQ(client.Ask("progress 60000", 1000),
            "ok queued=1 settled=1 outcome=arrived time=2024-01-05T10:30:00 replay=on");
}

// A half-close says only that the client has nothing more to ask: the wait it asked for is still
// held, and its replies come before the end.
TEST_F(MoveWaitTest, AHalfClosedClientGetsTheHeldReplyThenTheEnd) {
  Socket client = OpenLoopbackConnection(kPort);
  ASSERT_TRUE(client.valid());
  const std::string lines = "goto 2024-02-05T10:30:00\nprogress 3000\n";
  ASSERT_TRUE(SendAll(client.get(), lines.data(), static_cast<int>(lines.size())));
  ASSERT_TRUE(ShutdownSending(client.get()));
  // The move may start only once the server has stored the goto.
  const std::int64_t deadline = NowMilliseconds() + 3000;
  while (!HandleCommand("progress").starts_with("ok queued=1 ") && NowMilliseconds() < deadline) SleepMilliseconds(1);
  CallUntilSettled();
  EXPECT_EQ(ReadToTheEnd(client.get(), 5000),
            "ok\nok queued=1 settled=1 outcome=arrived time=2024-02-05T10:30:00 replay=on\n");
}

// A close and a half-close look the same, so a client that hangs up on its wait keeps the server
// only while no one else waits: a next client is served at once, long before the reply is due.
TEST_F(MoveWaitTest, AHangUpGivesWayToTheNextClient) {
  {
    LineClient waiting(kPort);
    ASSERT_TRUE(waiting.Send("goto 2024-01-05T10:30:00\nprogress 60000\n"));
    EXPECT_EQ(waiting.ReadLine(50), "");  // held
  }
  LineClient next(kPort);
  EXPECT_EQ(next.Ask("ping", 3000), "ok pong");
}

// A stop answers a held wait at once with the progress so far, then resets the connection.
TEST_F(MoveWaitTest, AStopAnswersAHeldWaitAtOnce) {
  LineClient waiting(kPort);
  ASSERT_TRUE(waiting.Send("goto 2024-01-05T10:30:00\nprogress 60000\n"));
  EXPECT_EQ(waiting.ReadLine(50), "");  // held
  const std::int64_t before = NowMilliseconds();
  Final(*chart_);
  EXPECT_LT(NowMilliseconds() - before, 1000);
  EXPECT_EQ(waiting.ReadLine(1000), "ok\n");
  EXPECT_EQ(waiting.ReadLine(1000), "ok queued=1 settled=0 outcome=none time=? replay=off\n");
  EXPECT_TRUE(waiting.ClosedByServer());
}

}  // namespace
