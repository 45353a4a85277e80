// A stop while one client is served and others wait in the listen backlog: the final call
// returns, and every one of those clients sees its connection closed.

#include <gtest/gtest.h>

#include "line_client/line_client.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kBacklog);

class BacklogTest : public StudyTest {};

TEST_F(BacklogTest, AStopClosesTheServedClientAndTheQueuedOnes) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  LineClient served(kPort);
  ASSERT_EQ(served.Ask("ping"), "ok pong");
  LineClient queued_silent(kPort);
  LineClient queued_asking(kPort);
  ASSERT_TRUE(queued_silent.connected());
  ASSERT_TRUE(queued_asking.connected());
  queued_asking.Send("ping\n");

  Final(chart);
  EXPECT_TRUE(served.ClosedByServer());
  EXPECT_TRUE(queued_silent.ClosedByServer());
  EXPECT_TRUE(queued_asking.ClosedByServer());

  Regular(chart);
  LineClient next(kPort);
  EXPECT_EQ(next.Ask("ping"), "ok pong");
}

}  // namespace
