// The study linked into the test program: its exports are there from the start, and its
// process-wide state outlives each test, so a test's end puts it back.

#include <mutex>

#include "protocol/status_text.h"
#include "shared/shared_state.h"
#include "study/chart_count.h"
#include "study/exports.h"
#include "study/replay_sync.h"
#include "support/study_fixture.h"

bool OpenStudy(StudyLibrary& exports, std::string&) {
  exports = StudyLibrary{nullptr, scdll_DLLName, scdll_DLLVersion, scsf_CorvaneLink};
  return true;
}

void CloseStudy(StudyLibrary&) { ResetStudyState(); }

void ResetStudyState() {
  replay_sync_state = ReplaySyncState{};
  chart_count = ChartCount{};
  shared_state.charts = 0;
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  shared_state.pending_target.clear();
  shared_state.pending_serial = 0;
  shared_state.progress = Progress{};
  shared_state.status_line = kInitialStatus;
  shared_state.progress_status = NoPositionStatus(false);
}
