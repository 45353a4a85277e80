#pragma once

// The text that "progress" answers after "ok ": "queued=Q settled=S outcome=O STATUS", where Q is
// the serial of the latest "goto" stored, S the serial of the latest target whose move has ended,
// O how it ended, and STATUS the status text of the same moment.

#include <cstdint>
#include <string>
#include <string_view>

enum class MoveOutcome : std::uint8_t {
  kNone,     // no move has ended yet
  kArrived,  // the study paused the replay it launched for the target: the chart is there
  kDropped,  // the target did not have the form the study reads
};

struct Progress {
  std::uint64_t queued = 0;
  std::uint64_t settled = 0;
  MoveOutcome outcome = MoveOutcome::kNone;

  bool operator==(const Progress&) const = default;
};

// "none", "arrived" or "dropped": the word of the outcome field.
std::string_view OutcomeWord(MoveOutcome outcome);

std::string ProgressText(const Progress& progress, std::string_view status);

// Reads what ProgressText makes; false for any other text. `status` is the status text within.
bool ReadProgress(std::string_view text, Progress& progress, std::string_view& status);
