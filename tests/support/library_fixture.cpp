/*
 * Loads the built library for each test and, at the end, makes the final call before unloading it.
 */
#include "support/library_fixture.h"

#include "host/host_input.h"

void LibraryTest::SetUp() {
  std::string error;
  ASSERT_TRUE(LoadStudyLibrary(CORVANE_LIBRARY_PATH, library_, error)) << error;
}

void LibraryTest::TearDown() {
  // After a failed load there is nothing to call or unload.
  if (library_.study == nullptr) return;
  if (!charts_.empty()) Final(*charts_.front());
  charts_.clear();
  UnloadStudyLibrary(library_);
}

SimChart& LibraryTest::AddChart(std::int32_t port, std::int32_t chart_id) {
  charts_.push_back(MakeChart(chart_id));
  SimChart& chart = *charts_.back();
  CallStudy(chart, library_.study, CallKind::kDefaults);
  SetInputInt32(InputAt(chart.record, 0), port);
  // Tests then see only operations made after the defaults pass.
  chart.operations.clear();
  return chart;
}
