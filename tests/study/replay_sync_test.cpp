/*
 * Checks SyncReplay, the step of a regular call that turns a stored goto into host operations and
 * a status text. Targets enter through HandleCommand and wait in the shared pending slot;
 * SyncReplay takes them from there, acts on the simulated chart and updates the armed flag and the
 * last known position it is given. A replay that is present has to be stopped before a target can
 * launch, so a move may need several calls with the host's own progress in between. The fixture
 * holds flag and position across calls and clears the shared state after each test.
 */
#include "study/replay_sync.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "server/handle_command.h"
#include "shared/date_time.h"
#include "shared/shared_state.h"
#include "substitute/substitute_host.h"
#include "support/study_reset.h"

namespace {

using Operations = std::vector<std::string>;

constexpr std::int32_t kChart = 7;
constexpr char kGoodTarget[] = "2024-01-05T10:30:00";
// The seconds are left out: five numbers where a target needs six.
constexpr char kBadTarget[] = "2024-01-05T10:30";
// Microseconds counted from 1899-12-30: 45,296 whole days of 86,400,000,000 plus 37,800,000,000
// for 10:30. Written out as a number, it also checks the conversion without relying on
// ComposeDateTime.
const HostDateTime kTargetTime = 3'913'612'200'000'000;  // 2024-01-05 10:30:00
const HostDateTime kClock = ComposeDateTime(2024, 1, 3, 9, 15, 0, 0);
// Differs from kClock, so the status text reveals which of the two a call has used.
const HostDateTime kLastKnown = ComposeDateTime(2023, 6, 1, 8, 0, 0, 0);
constexpr char kClockText[] = "time=2024-01-03T09:15:00 replay=on";
constexpr char kLastKnownText[] = "time=2023-06-01T08:00:00 replay=on";

// A client's "goto", through the command dispatcher; the empty text stands for no goto at all.
void Goto(const std::string& target) {
  // A bare "goto" is a withdrawal with a serial of its own, so rows without a target must send
  // nothing.
  if (target.empty()) return;
  ASSERT_EQ(HandleCommand("goto " + target), "ok");
}

std::string Pending() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  return shared_state.pending_target;
}

// A fresh chart has no replay, and the flag starts unarmed. Tests that need another start set the
// chart, armed_ or last_ before the call.
class ReplaySyncTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetStudyState(); }

  // One SyncReplay on the chart, as a regular call makes it.
  std::string Sync() { return SyncOutcome().status.text; }

  CallOutcome SyncOutcome() {
    // Lives until the return, so the chart stays active for the whole of SyncReplay and the host
    // calls it makes.
    const ActiveChart active(*chart_);
    return SyncReplay(chart_->record, armed_, last_);
  }

  std::unique_ptr<SimChart> chart_ = MakeChart(kChart);
  std::int32_t armed_ = 0;
  HostDateTime last_ = kLastKnown;
};

// With no replay (state 0), a good target launches at once, arms the flag and becomes the last
// known position; a bad one is dropped. With a replay in state 1 or 2, either kind only causes a
// stop: the target goes back into the slot, and the flag is armed for the launch to come. An armed
// flag also pauses a replay in state 1 and is cleared by that. For row {1, 1, kGoodTarget} this
// gives pause, then stop, with the flag armed again at the end. The clock is shown only when a
// replay is present and the flag ends unarmed.
TEST_F(ReplaySyncTest, EveryCombinationOfStateArmedAndTarget) {
  struct Row {
    std::int32_t state;
    std::int32_t armed;
    std::string target;
    Operations operations;  // after replay_state(7)
    std::int32_t armed_after;
    std::string target_after;
    HostDateTime last_after;
    std::string status;
  };
  const std::string off = "time=? replay=off";
  const std::string on = "time=? replay=on";
  const Row rows[] = {
      {0, 0, "", {}, 0, "", kLastKnown, off},
      {0, 1, "", {}, 1, "", kLastKnown, on},
      {0, 0, kGoodTarget, {"launch_replay(7)"}, 1, "", kTargetTime, on},
      {0, 1, kGoodTarget, {"launch_replay(7)"}, 1, "", kTargetTime, on},
      {0, 0, kBadTarget, {}, 0, "", kLastKnown, off},
      {0, 1, kBadTarget, {}, 1, "", kLastKnown, on},
      {1, 1, "", {"pause_replay(7)"}, 0, "", kClock, kClockText},
      {1, 1, kGoodTarget, {"pause_replay(7)", "stop_replay(7)"}, 1, kGoodTarget, kLastKnown, on},
      {1, 0, "", {}, 0, "", kClock, kClockText},
      {1, 0, kGoodTarget, {"stop_replay(7)"}, 1, kGoodTarget, kLastKnown, on},
      {1, 0, kBadTarget, {"stop_replay(7)"}, 1, kBadTarget, kLastKnown, on},
      {2, 0, "", {}, 0, "", kClock, kClockText},
      {2, 1, "", {}, 1, "", kLastKnown, on},
      {2, 0, kGoodTarget, {"stop_replay(7)"}, 1, kGoodTarget, kLastKnown, on},
      {2, 1, kBadTarget, {"stop_replay(7)"}, 1, kBadTarget, kLastKnown, on},
      {3, 0, "", {}, 0, "", kClock, kClockText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "state " << row.state << " armed " << row.armed << " target '" << row.target
                                    << "'");
    ResetStudyState();  // no goto left from the row before
    chart_ = MakeChart(kChart);
    chart_->replay.state = row.state;
    chart_->record.chart_clock = kClock;
    armed_ = row.armed;
    last_ = kLastKnown;
    // Comes after the reset above, which would otherwise wipe the target out of the slot.
    Goto(row.target);

    const std::string status = Sync();

    // The state is read once per call, ahead of any action, so a stop is not followed by a second
    // look within the same call.
    Operations expected{"replay_state(7)"};
    expected.insert(expected.end(), row.operations.begin(), row.operations.end());
    EXPECT_EQ(chart_->operations, expected);
    EXPECT_EQ(armed_, row.armed_after);
    EXPECT_EQ(Pending(), row.target_after);
    EXPECT_EQ(last_, row.last_after);
    EXPECT_EQ(status, row.status);
  }
}

TEST_F(ReplaySyncTest, LaunchRequestCarriesTheChartAndTarget) {
  Goto(kGoodTarget);
  Sync();
  ASSERT_EQ(chart_->launches.size(), 1u);
  const ReplayLaunchRequest& request = chart_->launches[0];
  EXPECT_EQ(request.chart_number, kChart);
  EXPECT_EQ(request.host_real_8, 1.0);
  EXPECT_EQ(request.start_time, kTargetTime);
  EXPECT_EQ(request.host_int_24, 1);
  EXPECT_EQ(request.host_int_28, 1);
  EXPECT_EQ(request.host_int_32, 1);
  EXPECT_EQ(request.host_int_36, -1);
  EXPECT_EQ(request.host_real_40, 0.0);
}

// Six numbers in the expected layout are enough: leading blanks are skipped and a tail such as "Z"
// or ".250" is ignored. Hour 24 rolls over to the next day, while a date outside the calendar
// launches with start time 0. The seconds value 2147483648 is one above the 32-bit maximum and
// fails to convert.
TEST_F(ReplaySyncTest, TargetsThatConvertSixNumbersLaunchTheRestAreDropped) {
  struct Case {
    std::string target;
    bool launched;
    HostDateTime start_time;
  };
  const Case cases[] = {
      {"2024-01-05T10:30:00", true, kTargetTime},
      {"2024-01-05T10:30:00Z", true, kTargetTime},
      {"2024-01-05T10:30:00.250", true, kTargetTime},
      {"  2024-01-05T10:30:00", true, kTargetTime},
      {"2024-01-05T24:00:00", true, ComposeDateTime(2024, 1, 6, 0, 0, 0, 0)},
      {"2023-02-29T00:00:00", true, 0},
      {"2024-13-01T00:00:00", true, 0},
      {"2024-01-05T10:30", false, 0},
      {"2024-01-05 10:30:00", false, 0},
      {"2024-01-05T10:30:2147483648", false, 0},
      {"tomorrow", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // The shared state needs no reset between cases: without a replay the target is taken and not
    // put back, so the slot is empty after each Sync.
    chart_ = MakeChart(kChart);
    armed_ = 0;
    last_ = kLastKnown;
    Goto(c.target);
    Sync();
    EXPECT_EQ(Pending(), "");
    if (c.launched) {
      ASSERT_EQ(chart_->launches.size(), 1u);
      EXPECT_EQ(chart_->launches[0].start_time, c.start_time);
      EXPECT_EQ(last_, c.start_time);
      EXPECT_EQ(armed_, 1);
    } else {
      EXPECT_EQ(chart_->operations, Operations{"replay_state(7)"});
      EXPECT_EQ(last_, kLastKnown);
      EXPECT_EQ(armed_, 0);
    }
  }
}

TEST_F(ReplaySyncTest, PositionText) {
  struct Case {
    HostDateTime chart_clock;
    HostDateTime last_known;
    std::string status;
    HostDateTime last_after;
  };
  // Positions are rounded to the millisecond before the text is cut to seconds. 999,500
  // microseconds become 1,000 ms and carry 10:30:59 over to 10:31:00; 999,499 become 999 ms and
  // the second stays 59. The stored position keeps its unrounded value.
  const HostDateTime almost_a_second = ComposeDateTime(2024, 1, 5, 10, 30, 59, 0) + 999'500;
  const HostDateTime below_a_millisecond = ComposeDateTime(2024, 1, 5, 10, 30, 59, 0) + 999'499;
  const HostDateTime year_999 = ComposeDateTime(999, 1, 1, 0, 0, 0, 0);
  // A clock less than one day from zero, on either side, counts as not set, and the last known
  // position is shown instead. Exactly one day before zero is a real position again, 1899-12-29.
  const HostDateTime under_a_day = kMicrosecondsPerDay - 1;
  const Case cases[] = {
      {almost_a_second, kLastKnown, "time=2024-01-05T10:31:00 replay=on", almost_a_second},
      {below_a_millisecond, kLastKnown, "time=2024-01-05T10:30:59 replay=on", below_a_millisecond},
      {year_999, kLastKnown, "time=0999-01-01T00:00:00 replay=on", year_999},
      {under_a_day, kLastKnown, kLastKnownText, kLastKnown},
      {-under_a_day, kLastKnown, kLastKnownText, kLastKnown},
      {0, 0, "time=1899-12-30T00:00:00 replay=on", 0},
      {-kMicrosecondsPerDay, kLastKnown, "time=1899-12-29T00:00:00 replay=on", -kMicrosecondsPerDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    chart_ = MakeChart(kChart);
    // A paused replay with the flag unarmed is a state in which the position is shown rather than
    // "time=?".
    chart_->replay.state = kReplayPaused;
    chart_->record.chart_clock = c.chart_clock;
    last_ = c.last_known;
    const std::string status = Sync();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(last_, c.last_after);
  }
}

TEST_F(ReplaySyncTest, ExtremePositionsStillFitTheStatusText) {
  for (const HostDateTime position :
       {std::numeric_limits<HostDateTime>::min(), std::numeric_limits<HostDateTime>::max(),
        ComposeDateTime(-9999, 1, 1, 0, 0, 0, 0)}) {
    chart_ = MakeChart(kChart);
    chart_->replay.state = kReplayPaused;
    chart_->record.chart_clock = 0;  // not set: the last known position is shown
    last_ = position;
    const std::string status = Sync();
    EXPECT_EQ(status.rfind("time=", 0), 0u) << status;
    // " replay=on" is ten characters long. Finding it at the very end shows that even the longest
    // date did not push the rest of the text out.
    EXPECT_EQ(status.substr(status.size() - 10), " replay=on") << status;
  }
}

TEST_F(ReplaySyncTest, ANewerTargetStoredDuringTheStopWinsOverThePutBack) {
  chart_->replay.state = kReplayRunning;
  // Runs inside stop_replay, when the first target has left the slot and has not yet been put
  // back. The put-back must give way to what it finds there, or the older target would replace the
  // newer one.
  chart_->during_stop_replay = [] { HandleCommand("goto 2024-02-01T00:00:00"); };
  Goto(kGoodTarget);
  EXPECT_EQ(Sync(), "time=? replay=on");
  EXPECT_EQ(Pending(), "2024-02-01T00:00:00");
}

// A "goto" without a target, in any state: it stops and launches nothing, and ends as dropped.
TEST_F(ReplaySyncTest, AWithdrawalSettlesAsDroppedAndTouchesNoReplay) {
  for (const std::int32_t state : {kNoReplay, kReplayRunning, kReplayPaused}) {
    for (const std::int32_t armed : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "state " << state << " armed " << armed);
      chart_ = MakeChart(kChart);
      chart_->replay.state = state;
      armed_ = armed;
      HandleCommand("goto");
      const CallOutcome outcome = SyncOutcome();
      // The pause belongs to the armed flag, not to the withdrawal: it happens for an armed,
      // running replay even with no goto, and clears the flag. In the other cases reading the
      // state is the only operation.
      const bool paused = armed != 0 && state == kReplayRunning;
      EXPECT_EQ(chart_->operations.size(), paused ? 2u : 1u);
      EXPECT_EQ(armed_, paused ? 0 : armed);
      // Nothing resets the shared state between passes, so the serial climbs with every withdrawal
      // and is compared with the queue's count instead of a fixed number.
      EXPECT_EQ(outcome.settled_serial, shared_state.progress.queued);
      EXPECT_EQ(outcome.settled_as, MoveOutcome::kDropped);
      EXPECT_EQ(outcome.chart, kChart);
      EXPECT_EQ(SyncOutcome().settled_serial, 0u);  // settled once
    }
  }
}

// The text is judged only once no replay is present. The first call therefore stops the replay and
// puts the malformed target back; the second finds no replay and drops it. Dropping leaves the
// flag as the stop set it, so the status goes on saying replay=on with no known time.
TEST_F(ReplaySyncTest, AMalformedTargetStopsAPresentReplayThenIsDropped) {
  chart_->replay.state = kReplayPaused;
  Goto(kBadTarget);
  EXPECT_EQ(Sync(), "time=? replay=on");
  AdvanceReplay(*chart_);  // the host carries out the stop
  EXPECT_EQ(chart_->replay.state, kNoReplay);
  EXPECT_EQ(Sync(), "time=? replay=on");
  EXPECT_EQ(Pending(), "");
  EXPECT_EQ(armed_, 1);
  EXPECT_TRUE(chart_->launches.empty());
  EXPECT_EQ(Sync(), "time=? replay=on");
}

// The armed flag does not tell who started a replay: the first one seen running is paused. The
// same call clears the flag, so the position is already in its status, and a replay resumed later
// is left to run.
TEST_F(ReplaySyncTest, AReplayStartedByHandWhileArmedIsPaused) {
  armed_ = 1;
  StartReplayByHand(*chart_, kClock);
  EXPECT_EQ(Sync(), kClockText);
  EXPECT_EQ(chart_->operations, (Operations{"replay_state(7)", "pause_replay(7)"}));
  EXPECT_EQ(armed_, 0);
}

}  // namespace
