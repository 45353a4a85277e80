// What "progress" says as the study settles moves: gotos that the server stores while the study
// is inside stop_replay, and the study on several charts of one process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/handle_command.h"
#include "shared/date_time.h"
#include "substitute/substitute_host.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kProgress);
const HostDateTime kEarlier = ComposeDateTime(2024, 1, 3, 9, 15, 0, 0);
const std::string kAtEarlier = "time=2024-01-03T09:15:00 replay=on";
const std::string kAtTarget = "time=2024-01-05T10:30:00 replay=on";
const std::string kAtNewer = "time=2024-02-01T00:00:00 replay=on";
const std::string kOn = "time=? replay=on";
const std::string kOff = "time=? replay=off";

class ProgressTest : public StudyTest {};

// The chart follows a paused replay; the requests go in, then three calls, each followed by a
// "progress". Requests stored during the stop reach the slot between the study's take and its
// put-back, as the server thread would store them.
TEST_F(ProgressTest, AGotoStoredDuringTheStopWinsOverTheTargetTaken) {
  struct Case {
    std::string name;
    std::vector<std::string> requests;
    std::vector<std::string> during_stop;
    std::vector<std::string> progress;  // after each call
    std::vector<HostDateTime> launches;
  };
  const HostDateTime target = ComposeDateTime(2024, 1, 5, 10, 30, 0, 0);
  const HostDateTime newer = ComposeDateTime(2024, 2, 1, 0, 0, 0, 0);
  const Case cases[] = {
      {"nothing during the stop",
       {"goto 2024-01-05T10:30:00"},
       {},
       {"queued=1 settled=0 outcome=none " + kOn, "queued=1 settled=0 outcome=none " + kOn,
        "queued=1 settled=1 outcome=arrived " + kAtTarget},
       {target}},
      {"a withdrawal during the stop",
       {"goto 2024-01-05T10:30:00"},
       {"goto"},
       {"queued=2 settled=0 outcome=none " + kOn, "queued=2 settled=2 outcome=dropped " + kOn,
        "queued=2 settled=2 outcome=dropped " + kOn},
       {}},
      {"a newer target during the stop",
       {"goto 2024-01-05T10:30:00"},
       {"goto 2024-02-01T00:00:00"},
       {"queued=2 settled=0 outcome=none " + kOn, "queued=2 settled=0 outcome=none " + kOn,
        "queued=2 settled=2 outcome=arrived " + kAtNewer},
       {newer}},
      {"a withdrawal, then a newer target, during the stop",
       {"goto 2024-01-05T10:30:00"},
       {"goto", "goto 2024-02-01T00:00:00"},
       {"queued=3 settled=0 outcome=none " + kOn, "queued=3 settled=0 outcome=none " + kOn,
        "queued=3 settled=3 outcome=arrived " + kAtNewer},
       {newer}},
      {"a withdrawal before the take stops nothing",
       {"goto 2024-01-05T10:30:00", "goto "},
       {},
       {"queued=2 settled=2 outcome=dropped " + kAtEarlier, "queued=2 settled=2 outcome=dropped " + kAtEarlier,
        "queued=2 settled=2 outcome=dropped " + kAtEarlier},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimChart& chart = AddChart(kPort);
    StartReplayByHand(chart, kEarlier);
    chart.replay.state = kReplayPaused;
    Regular(chart);
    std::vector<std::string> during_stop = c.during_stop;
    chart.during_stop_replay = [&during_stop] {
      for (const std::string& request : during_stop) EXPECT_EQ(HandleCommand(request), "ok");
      during_stop.clear();
    };
    for (const std::string& request : c.requests) EXPECT_EQ(HandleCommand(request), "ok");
    for (const std::string& progress : c.progress) {
      Regular(chart);
      EXPECT_EQ(HandleCommand("progress"), "ok " + progress);
    }
    std::vector<HostDateTime> launches;
    for (const ReplayLaunchRequest& launch : chart.launches) launches.push_back(launch.start_time);
    EXPECT_EQ(launches, c.launches);
    TearDown();
    charts_.clear();
  }
}

// Four charts called in turn, as the platform does. "status" shows whichever chart was called
// last; "progress" shows the chart that settled the latest move, from the call that settled it
// on. The chart without a replay is the one that launches a target: the others stop theirs.
TEST_F(ProgressTest, OnSeveralChartsProgressShowsTheChartThatSettled) {
  struct Step {
    std::string action;  // a request, or "round": one call on each chart
    std::string progress;
    std::string status;
  };
  const Step steps[] = {
      {"goto 2024-01-05T10:30:00", "queued=1 settled=0 outcome=none " + kOff, kOff},
      {"round", "queued=1 settled=0 outcome=none " + kOff, kOff},
      {"round", "queued=1 settled=1 outcome=arrived " + kAtTarget, kOff},
      {"round", "queued=1 settled=1 outcome=arrived " + kAtTarget, kOff},
      {"goto 2024-02-01T00:00:00", "queued=2 settled=1 outcome=arrived " + kAtTarget, kOff},
      {"round", "queued=2 settled=1 outcome=arrived " + kOn, kOff},  // chart 1 stopped its replay
      {"round", "queued=2 settled=2 outcome=arrived " + kAtNewer, kOff},
      {"round", "queued=2 settled=2 outcome=arrived " + kAtNewer, kOff},
  };
  std::vector<SimChart*> charts;
  for (std::int32_t id = 1; id <= 4; ++id) charts.push_back(&AddChart(kPort, id));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    if (step.action == "round") {
      for (SimChart* chart : charts) Regular(*chart);
    } else {
      EXPECT_EQ(HandleCommand(step.action), "ok");
    }
    EXPECT_EQ(HandleCommand("progress"), "ok " + step.progress);
    EXPECT_EQ(HandleCommand("status"), "ok " + step.status);
  }
  EXPECT_EQ(charts[0]->launches.size(), 1u);
  EXPECT_EQ(charts[1]->launches.size(), 1u);
  EXPECT_EQ(charts[0]->replay.state, kNoReplay);
}

}  // namespace
