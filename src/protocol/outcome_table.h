#pragma once

// How a move ended, and the word of each in the outcome field of "progress": one row a value, in
// the order of the values.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/word_form.h"

enum class MoveOutcome : std::uint8_t {
  kNone,     // no move has ended yet
  kArrived,  // the study paused the replay it launched for the target: the chart is there
  kDropped,  // the target did not have the form the study reads
  // Stays last, and has no row: a newer study's word that this reader does not know. The move
  // has ended, not as arrived.
  kOther,
};

struct OutcomeRow {
  MoveOutcome outcome;
  std::string_view word;
};

inline constexpr OutcomeRow kOutcomeRows[] = {
    {MoveOutcome::kNone, "none"},
    {MoveOutcome::kArrived, "arrived"},
    {MoveOutcome::kDropped, "dropped"},
};

constexpr bool EveryOutcomeHasItsRow() {
  if (std::size(kOutcomeRows) != static_cast<std::size_t>(MoveOutcome::kOther)) return false;
  for (std::size_t i = 0; i < std::size(kOutcomeRows); ++i) {
    if (static_cast<std::size_t>(kOutcomeRows[i].outcome) != i || !HasWordForm(kOutcomeRows[i].word)) return false;
  }
  return true;
}
static_assert(EveryOutcomeHasItsRow(), "each MoveOutcome before kOther has its row, in order, with a word of the form");
