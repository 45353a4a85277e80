#pragma once

// The text that "progress" answers after "ok ": "queued=Q settled=S outcome=O STATUS", where Q is
// the serial of the latest "goto" stored, S the serial of the latest target whose move has ended,
// O how it ended (outcome_table.h), and STATUS the status text of the same moment, its fields
// "time=" and "replay=". A newer study may add KEY=VALUE fields of its own anywhere.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/outcome_table.h"

struct Progress {
  std::uint64_t queued = 0;
  std::uint64_t settled = 0;
  MoveOutcome outcome = MoveOutcome::kNone;
  // kOther's word, within the text read (which must outlive it); empty for the outcomes of the table.
  std::string_view other_word;

  bool operator==(const Progress&) const = default;
};

// The table's word of `outcome`; empty for kOther, whose word only a Progress read has.
std::string_view OutcomeWord(MoveOutcome outcome);

// The word of the outcome field, kOther's included.
std::string_view OutcomeWord(const Progress& progress);

std::string ProgressText(const Progress& progress, std::string_view status);

// Reads what ProgressText makes, and a newer study's text too: an outcome word that is not in the
// table is kOther, and fields of keys this reader does not know are passed over, wherever they
// stand. False for any other text: a known field missing, twice or out of its order, or STATUS's
// two fields apart. `status` is the status text within.
bool ReadProgress(std::string_view text, Progress& progress, std::string_view& status);
