// A client steers the chart's replay through the built library, over TCP, while the substitute
// host calls the study and carries out its requests between calls.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "line_client/line_client.h"
#include "shared/date_time.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

using Operations = std::vector<std::string>;

const std::int32_t kPort = test_ports::Port(test_ports::kEndToEnd);
const HostDateTime kTarget = ComposeDateTime(2024, 1, 5, 10, 30, 0, 0);
const HostDateTime kEarlier = ComposeDateTime(2024, 1, 3, 9, 15, 0, 0);
constexpr char kAtTarget[] = "ok time=2024-01-05T10:30:00 replay=on";
constexpr char kAtEarlier[] = "ok time=2024-01-03T09:15:00 replay=on";
constexpr char kOff[] = "ok time=? replay=off";
constexpr char kOn[] = "ok time=? replay=on";

class EndToEndTest : public StudyTest {
 protected:
  // One regular call; returns the host operations it made besides the slot lookups.
  Operations Call(SimChart& chart) {
    chart.operations.clear();
    Regular(chart);
    Operations made;
    for (const std::string& operation : chart.operations) {
      if (operation.rfind("get_persistent", 0) != 0) made.push_back(operation);
    }
    return made;
  }
};

TEST_F(EndToEndTest, GotoWhileNoReplayIsPresent) {
  SimChart& chart = AddChart(kPort);
  chart.behaviour.launch_delay_calls = 1;  // the host starts the replay one call late
  EXPECT_EQ(Call(chart), Operations{"replay_state(7)"});
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("status"), kOff);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");

  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "launch_replay(7)"}));
  ASSERT_EQ(chart.launches.size(), 1u);
  EXPECT_EQ(chart.launches[0].start_time, kTarget);
  EXPECT_EQ(chart.persistent_times[1], kTarget);
  EXPECT_EQ(client.Ask("status"), kOn);

  EXPECT_EQ(Call(chart), Operations{"replay_state(7)"});  // not running yet
  EXPECT_EQ(client.Ask("status"), kOn);

  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "pause_replay(7)"}));
  EXPECT_EQ(client.Ask("status"), kAtTarget);
  EXPECT_EQ(chart.replay.state, 2);

  EXPECT_EQ(Call(chart), Operations{"replay_state(7)"});
  EXPECT_EQ(client.Ask("status"), kAtTarget);
}

TEST_F(EndToEndTest, GotoWhileAReplayRuns) {
  SimChart& chart = AddChart(kPort);
  chart.behaviour.stop_delay_calls = 1;  // the host needs two calls to stop
  StartReplayByHand(chart, kEarlier);
  Call(chart);
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("status"), kAtEarlier);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");

  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "stop_replay(7)"}));
  EXPECT_EQ(client.Ask("status"), kOn);
  // Still running: paused first, stopped again, the target put back once more.
  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "pause_replay(7)", "stop_replay(7)"}));
  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "launch_replay(7)"}));
  EXPECT_EQ(client.Ask("status"), kOn);
  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "pause_replay(7)"}));
  EXPECT_EQ(client.Ask("status"), kAtTarget);
}

TEST_F(EndToEndTest, AMalformedTargetStopsARunningReplayAndIsThenDropped) {
  SimChart& chart = AddChart(kPort);
  StartReplayByHand(chart, kEarlier);
  Call(chart);
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30"), "ok");
  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "stop_replay(7)"}));
  EXPECT_EQ(Call(chart), Operations{"replay_state(7)"});  // no replay now: the target is dropped
  EXPECT_EQ(Call(chart), Operations{"replay_state(7)"});
  EXPECT_EQ(client.Ask("status"), kOn);
  EXPECT_TRUE(chart.launches.empty());
}

TEST_F(EndToEndTest, OfTwoGotosBetweenTwoCallsOnlyTheSecondIsApplied) {
  SimChart& chart = AddChart(kPort);
  Call(chart);
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2023-01-01T00:00:00"), "ok");
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  Call(chart);
  Call(chart);
  ASSERT_EQ(chart.launches.size(), 1u);
  EXPECT_EQ(chart.launches[0].start_time, kTarget);
  EXPECT_EQ(client.Ask("status"), kAtTarget);
}

TEST_F(EndToEndTest, AReplayStartedByHandWhileArmedIsPaused) {
  SimChart& chart = AddChart(kPort);
  chart.behaviour.carries_out_launches = false;  // a launch the host never carries out
  Call(chart);
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  Call(chart);
  Call(chart);
  EXPECT_EQ(client.Ask("status"), kOn);
  StartReplayByHand(chart, kEarlier);
  EXPECT_EQ(Call(chart), (Operations{"replay_state(7)", "pause_replay(7)"}));
  EXPECT_EQ(client.Ask("status"), kAtEarlier);
}

TEST_F(EndToEndTest, ChartsShareOneServerAndOnePendingTarget) {
  SimChart& first = AddChart(kPort, 1);
  SimChart& second = AddChart(kPort + 1, 2);
  Call(first);
  Call(second);
  EXPECT_FALSE(PortAccepts(kPort + 1));
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  EXPECT_EQ(Call(second), (Operations{"replay_state(2)", "launch_replay(2)"}));
  EXPECT_EQ(Call(first), Operations{"replay_state(1)"});  // the one target is taken already
  EXPECT_EQ(client.Ask("status"), kOff);                  // the last call published
  Call(second);
  EXPECT_EQ(client.Ask("status"), kAtTarget);
  EXPECT_TRUE(first.launches.empty());
}

// "progress" says when a move has ended and how, in the same reply as the position, call by
// call. Each step is a request (or "call": one regular call of the study), and what "progress"
// answers after it.
TEST_F(EndToEndTest, ProgressSettlesEachMoveExactlyOnce) {
  struct Step {
    std::string action;
    std::string progress;
  };
  struct Case {
    std::string name;
    bool paused_at_target;  // the chart starts on the target's bar, else with no replay
    std::vector<Step> steps;
  };
  const std::string at_target = "time=2024-01-05T10:30:00 replay=on";
  // clang-format off
  const Case cases[] = {
      {"a new bar from no replay", false,
       {{"goto 2024-01-05T10:30:00", "queued=1 settled=0 outcome=none time=? replay=off"},
        {"call", "queued=1 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=1 settled=1 outcome=arrived " + at_target},
        {"call", "queued=1 settled=1 outcome=arrived " + at_target}}},
      {"the bar already shown", true,
       {{"goto 2024-01-05T10:30:00", "queued=1 settled=0 outcome=none " + at_target},
        {"call", "queued=1 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=1 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=1 settled=1 outcome=arrived " + at_target}}},
      {"a malformed target", true,
       {{"goto 2024-01-05 10:30:00", "queued=1 settled=0 outcome=none " + at_target},
        {"call", "queued=1 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=1 settled=1 outcome=dropped time=? replay=on"}}},
      {"two gotos back to back", false,
       {{"goto 2023-01-01T00:00:00", "queued=1 settled=0 outcome=none time=? replay=off"},
        {"goto 2024-01-05T10:30:00", "queued=2 settled=0 outcome=none time=? replay=off"},
        {"call", "queued=2 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=2 settled=2 outcome=arrived " + at_target}}},
      {"a goto that cuts off the move in flight", false,
       {{"goto 2023-01-01T00:00:00", "queued=1 settled=0 outcome=none time=? replay=off"},
        {"call", "queued=1 settled=0 outcome=none time=? replay=on"},
        {"goto 2024-01-05T10:30:00", "queued=2 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=2 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=2 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=2 settled=2 outcome=arrived " + at_target}}},
      {"a malformed target after a good one in flight", false,
       {{"goto 2024-01-05T10:30:00", "queued=1 settled=0 outcome=none time=? replay=off"},
        {"call", "queued=1 settled=0 outcome=none time=? replay=on"},
        {"goto tomorrow", "queued=2 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=2 settled=0 outcome=none time=? replay=on"},
        {"call", "queued=2 settled=2 outcome=dropped time=? replay=on"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimChart& chart = AddChart(kPort);
    if (c.paused_at_target) {
      StartReplayByHand(chart, kTarget);
      chart.replay.state = kReplayPaused;
    }
    Call(chart);
    LineClient client(kPort);
    for (const Step& step : c.steps) {
      if (step.action == "call") {
        Call(chart);
      } else {
        EXPECT_EQ(client.Ask(step.action), "ok");
      }
      EXPECT_EQ(client.Ask("progress"), "ok " + step.progress) << step.action;
    }
    client.Close();
    TearDown();
    SetUp();
  }
}

// A replay the user starts by hand while a launch waits is paused by the study, and the move
// counts as arrived: the chart is paused there.
TEST_F(EndToEndTest, ProgressCountsAHandStartedReplayWhileArmedAsArrived) {
  SimChart& chart = AddChart(kPort);
  chart.behaviour.carries_out_launches = false;
  Call(chart);
  LineClient client(kPort);
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  Call(chart);
  Call(chart);
  EXPECT_EQ(client.Ask("progress"), "ok queued=1 settled=0 outcome=none time=? replay=on");
  StartReplayByHand(chart, kEarlier);
  Call(chart);
  EXPECT_EQ(client.Ask("progress"), std::string("ok queued=1 settled=1 outcome=arrived ") + (kAtEarlier + 3));
}

// Calls and wall time from a "goto" to a paused replay at the target, at the platform's usual
// 100 calls a second, with a host that starts a launched replay one call late.
TEST_F(EndToEndTest, GotoReachesAPausedReplayInAFewCalls) {
  SimChart& chart = AddChart(kPort);
  chart.behaviour.launch_delay_calls = 1;
  Call(chart);
  LineClient client(kPort);
  const std::int64_t start = NowMilliseconds();
  EXPECT_EQ(client.Ask("goto 2024-01-05T10:30:00"), "ok");
  int calls = 0;
  while (client.Ask("status") != kAtTarget && calls < 20) {
    SleepMilliseconds(10);
    Call(chart);
    ++calls;
  }
  EXPECT_EQ(calls, 3);
  std::printf("goto to paused at target: %d calls, %lld ms at 100 calls/s\n", calls,
              static_cast<long long>(NowMilliseconds() - start));
}

}  // namespace
