#include "support/study_fixture.h"

#include "host/host_input.h"

void SetPortInput(SimChart& chart, std::int32_t port) { SetInputInt32(InputAt(chart.record, 0), port); }

void StudyTest::SetUp() {
  std::string error;
  ASSERT_TRUE(OpenStudy(exports_, error)) << error;
}

void StudyTest::TearDown() {
  // Nothing to end when the exports never came, or a test let the library go for good.
  if (exports_.study == nullptr) return;
  if (charts_.empty()) charts_.push_back(MakeChart(99));
  Final(*charts_.front());
  charts_.clear();
  CloseStudy(exports_);
}

SimChart& StudyTest::AddChart(std::int32_t port, std::int32_t chart_id, InputSetup setup) {
  charts_.push_back(MakeChart(chart_id, setup));
  SimChart& chart = *charts_.back();
  CallStudy(chart, exports_.study, CallKind::kDefaults);
  SetPortInput(chart, port);
  chart.operations.clear();
  return chart;
}
