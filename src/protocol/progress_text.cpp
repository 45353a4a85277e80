#include "protocol/progress_text.h"

#include <charconv>

namespace {

constexpr std::string_view kQueuedField = "queued=";
constexpr std::string_view kSettledField = " settled=";
constexpr std::string_view kOutcomeField = " outcome=";
// Every status text begins with it: what stands before it after the outcome is fields to pass over.
constexpr std::string_view kStatusStart = "time=";

bool ReadField(std::string_view& text, std::string_view name, std::uint64_t& value) {
  if (!text.starts_with(name)) return false;
  text.remove_prefix(name.size());
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (failure != std::errc{} || stop == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

// Takes the text up to the next blank, and the blank; false when no blank follows.
bool TakeItem(std::string_view& text, std::string_view& item) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  item = text.substr(0, blank);
  text.remove_prefix(blank + 1);
  return true;
}

void StoreOutcome(std::string_view word, Progress& progress) {
  for (const OutcomeRow& row : kOutcomeRows) {
    if (row.word == word) {
      progress.outcome = row.outcome;
      progress.other_word = {};
      return;
    }
  }
  progress.outcome = MoveOutcome::kOther;
  progress.other_word = word;
}

}  // namespace

std::string_view OutcomeWord(MoveOutcome outcome) {
  for (const OutcomeRow& row : kOutcomeRows) {
    if (row.outcome == outcome) return row.word;
  }
  return {};
}

std::string_view OutcomeWord(const Progress& progress) {
  return progress.outcome == MoveOutcome::kOther ? progress.other_word : OutcomeWord(progress.outcome);
}

std::string ProgressText(const Progress& progress, std::string_view status) {
  std::string text;
  text.reserve(80 + status.size());
  text.append(kQueuedField).append(std::to_string(progress.queued));
  text.append(kSettledField).append(std::to_string(progress.settled));
  text.append(kOutcomeField).append(OutcomeWord(progress));
  text.push_back(' ');
  text.append(status);
  return text;
}

bool ReadProgress(std::string_view text, Progress& progress, std::string_view& status) {
  if (!ReadField(text, kQueuedField, progress.queued) || !ReadField(text, kSettledField, progress.settled)) {
    return false;
  }
  if (!text.starts_with(kOutcomeField)) return false;
  text.remove_prefix(kOutcomeField.size());
  std::string_view word;
  if (!TakeItem(text, word) || !HasWordForm(word)) return false;
  StoreOutcome(word, progress);
  while (!text.starts_with(kStatusStart)) {
    std::string_view field;
    if (!TakeItem(text, field)) return false;
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos || !HasWordForm(field.substr(0, equals))) return false;
  }
  status = text;
  return true;
}
