#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "substitute/substitute_host.h"

// The study linked into the test program, called on substitute-host charts. Every test ends
// with a final call, so no server outlives it, and with the shared texts as at load.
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

// Clears the shared texts back to their values at load.
void ResetSharedTexts();
