#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "substitute/study_library.h"
#include "substitute/substitute_host.h"

// Where a test program takes the study's exports from, by the file it links: the study linked
// into the program (support/study_in_process.cpp), or the built library loaded as the platform
// loads it (support/study_from_library.cpp).

// False, with the reason in `error`, when the exports cannot be had.
bool OpenStudy(StudyLibrary& exports, std::string& error);

// After the test's final call: the study as at load again (the shared texts reset, or the
// library unloaded).
void CloseStudy(StudyLibrary& exports);

// The study's exports called on substitute-host charts. Every test ends with a final call, so
// no server outlives it, and with the study as at load. A fixture that sets up more calls
// StudyTest::SetUp first.
class StudyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new chart after its defaults pass, its "Port" input set to `port`.
  SimChart& AddChart(std::int32_t port, std::int32_t chart_id = 7, InputSetup setup = InputSetup::kArray);

  void Regular(SimChart& chart) { CallStudy(chart, exports_.study, CallKind::kRegular); }
  void Final(SimChart& chart) { CallStudy(chart, exports_.study, CallKind::kFinal); }

  StudyLibrary exports_;
  std::vector<std::unique_ptr<SimChart>> charts_;
};

// Sets the "Port" input that the defaults pass declared.
void SetPortInput(SimChart& chart, std::int32_t port);
