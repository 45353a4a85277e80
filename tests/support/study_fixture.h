#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sim/substitute_host.h"

// The study linked into the test program, called on substitute-host charts. Every test ends
// with a final call, so no server outlives it, and with the study's state as at load.
class StudyTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A new chart after its defaults pass, its "Port" input set to `port`.
  SimChart& AddChart(std::int32_t port, std::int32_t chart_id = 7, InputSetup setup = InputSetup::kArray);

  void Regular(SimChart& chart);
  void Final(SimChart& chart);

  std::vector<std::unique_ptr<SimChart>> charts_;
};

// Sets the "Port" input that the defaults pass declared.
void SetPortInput(SimChart& chart, std::int32_t port);

// Puts back what the study's calls leave behind, as at load: the waiting target and its serial,
// the progress of moves, the status texts, and the launch the replay sync waits to see run.
void ResetStudyState();
