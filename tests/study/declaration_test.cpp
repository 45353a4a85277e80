/*
 * Drives the study's exported functions against a simulated chart and checks what a defaults pass
 * writes into the host's record: names, description, flags and the port input. Each test makes its
 * own chart, calls the study through CallStudy and then reads the record, the chart's log of host
 * calls, or the process-wide server and shared state. That state outlives a test, so a test that
 * changes it puts it back by hand. The last test makes a host callback throw and follows a regular
 * call that is cut short by it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_input.h"
#include "server/server_control.h"
#include "shared/shared_state.h"
#include "study/exports.h"
#include "support/study_fixture.h"
#include "support/test_ports.h"
#include "support/study_reset.h"

namespace {

constexpr char kDescription[] = "Keeps this chart's replay on the same candle as your backtest (Corvane).";

using Operations = std::vector<std::string>;

TEST(ExportsTest, NameAndVersion) {
  const char* name = scdll_DLLName();
  EXPECT_STREQ(name, "Corvane Link");
  // The same pointer on a second call: the name is not built anew for each caller.
  EXPECT_EQ(scdll_DLLName(), name);
  EXPECT_EQ(scdll_DLLVersion(), 2969);
}

// The input must look the same wherever it was found, so the tests share these checks. The owned
// and changed marks are part of the declaration, just as they are for the record's name and
// description.
void ExpectDeclaredInput(const HostInput& input) {
  EXPECT_STREQ(input.name.text, "Port");
  EXPECT_EQ(input.name.owned, 1);
  EXPECT_EQ(input.name.changed, 1);
  EXPECT_EQ(input.type_code, 11);
  EXPECT_EQ(InputInt32(input), 8767);
  EXPECT_EQ(IntValue(input), 8767);
}

TEST(DefaultsPassTest, DeclaresTheStudyOnTheRecord) {
  auto chart = MakeChart(7);
  // The three fields start at 5, a value the pass never writes, so the 0, 1 and 0 expected below
  // can only come from the pass itself.
  chart->record.host_int_16 = 5;
  chart->record.host_int_208 = 5;
  chart->record.host_int_948 = 5;
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kDefaults);

  const StudyHostRecord& record = chart->record;
  EXPECT_STREQ(record.display_name.text, "Corvane Link");
  EXPECT_EQ(std::strlen(record.display_name.text), 12u);
  EXPECT_EQ(record.display_name.owned, 1);
  EXPECT_EQ(record.display_name.changed, 1);
  EXPECT_STREQ(record.description_text.text, kDescription);
  EXPECT_EQ(record.description_text.owned, 1);
  EXPECT_EQ(record.description_text.changed, 1);
  EXPECT_EQ(record.host_int_16, 0);
  EXPECT_EQ(record.host_int_208, 1);
  EXPECT_EQ(record.host_int_948, 0);
  ExpectDeclaredInput(chart->inputs[0]);
  // The list is exact: a defaults pass looks up its two persistent values and makes no other
  // recorded call, such as replay_state.
  EXPECT_EQ(chart->operations, (Operations{"get_persistent_int(1)", "get_persistent_time(1)"}));
}

// With no array or an empty one, the declaration lands in the record's fallback input. Where the
// host can allocate, one input is requested first, and the declaration goes into the new element
// 0.
TEST(DefaultsPassTest, FindsItsInputWhereverTheHostKeepsIt) {
  auto none = MakeChart(7, InputSetup::kNone);
  CallStudy(*none, scsf_CorvaneLink, CallKind::kDefaults);
  ExpectDeclaredInput(none->record.inputs.fallback);

  auto empty = MakeChart(7, InputSetup::kEmptyArray);
  CallStudy(*empty, scsf_CorvaneLink, CallKind::kDefaults);
  ExpectDeclaredInput(empty->record.inputs.fallback);

  auto on_demand = MakeChart(7, InputSetup::kAllocateOnDemand);
  CallStudy(*on_demand, scsf_CorvaneLink, CallKind::kDefaults);
  ExpectDeclaredInput(on_demand->inputs[0]);
  EXPECT_EQ(on_demand->operations, (Operations{"allocate(1)", "get_persistent_int(1)", "get_persistent_time(1)"}));
}

TEST(DefaultsPassTest, RepeatsWithoutLeakingAndTouchesNothingElse) {
  auto chart = MakeChart(7);
  // Neither value is zero, so a pass that cleared or reset them would be noticed.
  chart->persistent_ints[1] = 1;
  chart->persistent_times[1] = 12345;
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    shared_state.pending_target = "2024-01-05T10:30:00";
  }
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kDefaults);
  // Both flags: a defaults pass only. A buffer the second pass failed to free shows as a leak
  // under the address sanitizer.
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kDefaultsAndFinal);
  EXPECT_STREQ(chart->record.display_name.text, "Corvane Link");
  ExpectDeclaredInput(chart->inputs[0]);

  EXPECT_EQ(chart->persistent_ints[1], 1);
  EXPECT_EQ(chart->persistent_times[1], 12345);
  EXPECT_FALSE(server_control.running.load());
  // An id of 0 means that no server thread was started, not even one already stopped again.
  EXPECT_EQ(server_control.thread.id, 0u);
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    EXPECT_EQ(shared_state.pending_target, "2024-01-05T10:30:00");
    EXPECT_EQ(shared_state.status_line, "time=? replay=off");
  }
  ResetStudyState();  // the target set above
}

}  // namespace

namespace {

// Takes the place of the host's replay_state callback, which a regular call reaches only once the
// server is up.
std::int32_t FailingReplayState(std::int32_t) { throw std::runtime_error("the host failed"); }

TEST(ExportsTest, NoExceptionLeavesTheStudyFunction) {
  auto chart = MakeChart(7);
  chart->record.replay_state = FailingReplayState;
  chart->replay.state = 0;
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kDefaults);
  // The defaults pass writes 8767 into the input, so the test's own port has to go in after it.
  SetPortInput(*chart, test_ports::Port(test_ports::kDeclaration));
  // Were the exception to leave the export, which is noexcept, this process would end here.
  // Instead the call ends early: after the server's start, before any status is published.
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kRegular);
  EXPECT_TRUE(server_control.running.load());
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    EXPECT_EQ(shared_state.status_line, "time=? replay=off");
  }
  // The cut-short call left the server running. The final call must still stop it, or its thread
  // would live on into later tests.
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kFinal);
  EXPECT_FALSE(server_control.running.load());
}

}  // namespace
