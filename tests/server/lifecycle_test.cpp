// Starting and stopping the server through the study's calls, as the host makes them.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "line_client/line_client.h"
#include "platform/native_thread.h"
#include "platform/program_thread.h"
#include "server/server_control.h"
#include "shared/shared_state.h"
#include "study/exports.h"
#include "support/port_holder.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/waits.h"

namespace {

const std::int32_t kPort = test_ports::Port(test_ports::kLifecycle);
const std::int32_t kOtherPort = kPort + 1;
// Ports of their own: the tests of a taken port run beside the others, as a test of their own.
const std::int32_t kTakenPort = test_ports::Port(test_ports::kTakenPort);
const std::int32_t kTakenOtherPort = kTakenPort + 1;

std::string Status() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  return shared_state.status_line;
}

void ExpectStopped() {
  EXPECT_FALSE(server_control.running.load());
  EXPECT_EQ(server_control.thread.id, 0u);
  EXPECT_EQ(server_control.held_signals, nullptr);
}

// How long a final call takes, in milliseconds.
std::int64_t TimedFinal(StudyTest& test, SimChart& chart, void (StudyTest::*final_call)(SimChart&)) {
  const std::int64_t start = NowMilliseconds();
  (test.*final_call)(chart);
  return NowMilliseconds() - start;
}

class LifecycleTest : public StudyTest {
 protected:
  std::int64_t FinalTakes(SimChart& chart) { return TimedFinal(*this, chart, &LifecycleTest::Final); }

  // Regular calls at the platform's pace for `milliseconds`, or until `done` says so; whether it did.
  template <typename Done>
  bool CallFor(SimChart& chart, std::int64_t milliseconds, Done done) {
    const std::int64_t until = NowMilliseconds() + milliseconds;
    while (NowMilliseconds() < until) {
      Regular(chart);
      if (done()) return true;
      SleepMilliseconds(10);
    }
    return false;
  }
  void CallFor(SimChart& chart, std::int64_t milliseconds) {
    CallFor(chart, milliseconds, [] { return false; });
  }
};

TEST_F(LifecycleTest, AFinalCallBeforeAnyRegularCallDoesNothing) {
  SimChart& chart = AddChart(kPort);
  Final(chart);
  ExpectStopped();
  EXPECT_EQ(Status(), "time=? replay=off");
}

TEST_F(LifecycleTest, TheFirstRegularCallStartsOneServerOnThePortInput) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  const std::uint32_t thread = server_control.thread.id;
  EXPECT_NE(thread, 0u);
  EXPECT_TRUE(LineClient(kPort).connected());
  SetPortInput(chart, kOtherPort);  // takes effect only after a final call
  for (int i = 0; i < 5; ++i) Regular(chart);
  EXPECT_EQ(server_control.thread.id, thread);
  EXPECT_FALSE(PortAccepts(kOtherPort));

  Final(chart);
  ExpectStopped();
  EXPECT_TRUE(PortCloses(kPort));
  Regular(chart);
  EXPECT_EQ(LineClient(kOtherPort).Ask("ping"), "ok pong");
  EXPECT_FALSE(PortAccepts(kPort));
}

TEST_F(LifecycleTest, ThePortIsTheLowSixteenBitsOfTheInput) {
  SimChart& chart = AddChart(65536 + kPort);
  Regular(chart);
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
}

TEST_F(LifecycleTest, AStudyWhosePortIsTakenServesOnceItIsFree) {
  SimChart& chart = AddChart(kTakenPort);
  chart.replay.state = 2;
  chart.record.chart_clock = 3'913'612'200'000'000;
  auto holder = std::make_unique<PortHolder>(kTakenPort);
  ASSERT_TRUE(holder->held());
  Regular(chart);
  const std::uint64_t first_start = server_control.starts;
  SetPortInput(chart, kTakenOtherPort);  // still no second server: a start made again keeps its port
  CallFor(chart, 3000);
  // At most once a second, and the calls go on publishing meanwhile.
  EXPECT_LE(server_control.starts - first_start, 3u);
  EXPECT_GE(server_control.starts - first_start, 2u);
  EXPECT_EQ(Status(), "time=2024-01-05T10:30:00 replay=on");
  EXPECT_FALSE(PortAccepts(kTakenOtherPort));

  // Freed just after a start made again has given up: the longest wait there is.
  const std::uint64_t starts = server_control.starts;
  ASSERT_TRUE(CallFor(chart, 1500, [starts] {
    return server_control.starts != starts && server_control.ended_start.load() == server_control.starts;
  }));
  holder.reset();
  const std::int64_t freed = NowMilliseconds();
  EXPECT_TRUE(CallFor(chart, 1500, [] { return PortAccepts(kTakenPort); }));
  std::printf("serving %lld ms after the port was freed\n", static_cast<long long>(NowMilliseconds() - freed));
  EXPECT_EQ(LineClient(kTakenPort).Ask("ping"), "ok pong");
  EXPECT_FALSE(PortAccepts(kTakenOtherPort));
  EXPECT_LT(FinalTakes(chart), 1000);
  ExpectStopped();
}

TEST_F(LifecycleTest, AFinalCallReturnsPromptlyWhileThePortIsTaken) {
  SimChart& chart = AddChart(kTakenPort);
  const PortHolder holder(kTakenPort);
  ASSERT_TRUE(holder.held());
  // Past the first start's give-up and one start made again, whose thread may still be binding.
  CallFor(chart, 1100);
  EXPECT_LT(FinalTakes(chart), 1000);
  ExpectStopped();
}

TEST_F(LifecycleTest, AFinalCallReturnsPromptlyWithASilentClientConnected) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  LineClient silent(kPort);
  ASSERT_EQ(silent.Ask("ping"), "ok pong");  // being served, and now sending nothing
  LineClient queued(kPort);
  const std::int64_t took = FinalTakes(chart);
  std::printf("final call with a silent client connected: %lld ms\n", static_cast<long long>(took));
  EXPECT_LT(took, 1000);
  ExpectStopped();
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(PortCloses(kPort));
}

// Its replies fill both socket buffers, so the server would wait on its send for good.
TEST_F(LifecycleTest, AFinalCallReturnsPromptlyWithAClientThatReadsNothing) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  LineClient flooder(kPort);
  ASSERT_EQ(flooder.Ask("ping"), "ok pong");
  ProgramThread sender([&flooder] {
    std::string requests;
    for (int i = 0; i < 4096; ++i) requests += "status\n";
    for (int round = 0; round < 400 && flooder.Send(requests); ++round) {
    }
  });
  SleepMilliseconds(500);
  EXPECT_LT(FinalTakes(chart), 1000);
  ExpectStopped();
  sender.Join();  // the server's close ends the client's blocked send
}

TEST_F(LifecycleTest, AFinalCallEndsAServerWaitingForAClient) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  ASSERT_TRUE(LineClient(kPort).connected());
  EXPECT_LT(FinalTakes(chart), 1000);
  ExpectStopped();
  EXPECT_FALSE(PortAccepts(kPort));
}

TEST_F(LifecycleTest, BothFlagsSetIsADefaultsPassAndTheServerRunsOn) {
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  CallStudy(chart, scsf_CorvaneLink, CallKind::kDefaultsAndFinal);
  EXPECT_TRUE(server_control.running.load());
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
}

TEST_F(LifecycleTest, ChartsShareOneServer) {
  SimChart& first = AddChart(kPort, 1);
  SimChart& second = AddChart(kOtherPort, 2);
  Regular(first);
  Regular(second);
  EXPECT_TRUE(LineClient(kPort).connected());
  EXPECT_FALSE(PortAccepts(kOtherPort));
}

void EndAtOnce(const ServerThreadStart&) noexcept {}

TEST_F(LifecycleTest, AStartThatFindsAThreadNeverWaitedForGoesOn) {
  ThreadSlot& slot = server_control.thread;
  ASSERT_TRUE(StartNativeThread(EndAtOnce, ServerThreadStart{}, slot.handle, slot.id));
  SimChart& chart = AddChart(kPort);
  Regular(chart);
  EXPECT_EQ(LineClient(kPort).Ask("ping"), "ok pong");
}

}  // namespace
