#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "substitute/study_library.h"
#include "substitute/substitute_host.h"

// The built library, loaded afresh for each test as the platform loads it, driven on
// substitute-host charts. Each test ends with a final call and the library unloaded.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new chart after its defaults pass, its "Port" input set to `port`.
  SimChart& AddChart(std::int32_t port, std::int32_t chart_id = 7);

  void Regular(SimChart& chart) { CallStudy(chart, library_.study, CallKind::kRegular); }
  void Final(SimChart& chart) { CallStudy(chart, library_.study, CallKind::kFinal); }

  StudyLibrary library_;
  std::vector<std::unique_ptr<SimChart>> charts_;
};
