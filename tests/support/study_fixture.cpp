/*
 * Gives tests charts ready for the study's calls and puts the process-wide state back afterwards.
 * AddChart needs the defaults pass before it can set the port, and TearDown resets only after the
 * final call, so that what this call leaves behind goes too.
 */
#include "support/study_fixture.h"

#include "host/host_input.h"
#include "protocol/status_text.h"
#include "shared/shared_state.h"
#include "study/exports.h"
#include "study/replay_sync.h"

void SetPortInput(SimChart& chart, std::int32_t port) { SetInputInt32(InputAt(chart.record, 0), port); }

void ResetStudyState() {
  replay_sync_state = ReplaySyncState{};
  // Held until the function returns, so a thread that takes this lock sees the fields below reset
  // together.
  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  shared_state.pending_target.clear();
  shared_state.pending_serial = 0;
  shared_state.progress = Progress{};
  shared_state.status_line = kInitialStatus;
  shared_state.progress_status = NoPositionStatus(false);
}

void StudyTest::TearDown() {
  // The final call needs a chart, even when the test added none.
  if (charts_.empty()) charts_.push_back(MakeChart(99));
  Final(*charts_.front());
  ResetStudyState();
}

SimChart& StudyTest::AddChart(std::int32_t port, std::int32_t chart_id, InputSetup setup) {
  charts_.push_back(MakeChart(chart_id, setup));
  // The chart sits behind a unique_ptr, so this reference survives later growth of the vector.
  SimChart& chart = *charts_.back();
  CallStudy(chart, scsf_CorvaneLink, CallKind::kDefaults);
  SetPortInput(chart, port);
  chart.operations.clear();
  return chart;
}

void StudyTest::Regular(SimChart& chart) { CallStudy(chart, scsf_CorvaneLink, CallKind::kRegular); }

void StudyTest::Final(SimChart& chart) { CallStudy(chart, scsf_CorvaneLink, CallKind::kFinal); }
