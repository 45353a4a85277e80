// The reset between in-process tests: whatever one test left in the shared state, the next finds
// every member as loading the library makes it.

#include "shared/shared_state.h"

#include <gtest/gtest.h>

#include <mutex>

#include "protocol/progress_text.h"
#include "protocol/status_text.h"
#include "support/shared_state_reset.h"

namespace {

TEST(SharedStateTest, AfterTheResetEveryMemberIsAsAtLoad) {
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    shared_state.pending_target = "2024-03-01T00:00:00";
    shared_state.pending_serial = 3;
    shared_state.progress = Progress{3, 2, MoveOutcome::kArrived, {}};
    shared_state.status_line = "time=2024-02-01T00:00:00 replay=on";
    shared_state.progress_status = PositionStatus(DateTimeFields{2024, 1, 5, 10, 30, 0});
  }
  shared_state.move_wait_held = true;  // as a move wait still held when its test ended leaves it
  shared_state.charts = 2;

  ResetSharedState();

  const SharedState at_load;
  EXPECT_EQ(shared_state.pending_target, at_load.pending_target);
  EXPECT_EQ(shared_state.pending_serial.load(), at_load.pending_serial.load());
  EXPECT_EQ(shared_state.progress, at_load.progress);
  EXPECT_EQ(shared_state.status_line, at_load.status_line);
  EXPECT_STREQ(shared_state.progress_status.text, at_load.progress_status.text);
  EXPECT_EQ(shared_state.move_wait_held.load(), at_load.move_wait_held.load());
  EXPECT_EQ(shared_state.charts.load(), at_load.charts.load());
  ASSERT_TRUE(shared_state.state_lock.try_lock());
  shared_state.state_lock.unlock();
}

}  // namespace
