/*
 * Writes a progress reply and reads it back: two counters, an outcome word and the status text, in
 * that order. The reader takes each part off the front of its view, so its steps must follow the
 * writer's. The later field names begin with a blank, so matching a name checks the separator as
 * well.
 */
#include "protocol/progress_text.h"

#include <charconv>

namespace {

constexpr std::string_view kQueuedField = "queued=";
constexpr std::string_view kSettledField = " settled=";
constexpr std::string_view kOutcomeField = " outcome=";

// Indexed by the value of MoveOutcome, and cast back from the index when read, so the order must
// be that of the enumerators.
constexpr std::string_view kOutcomeWords[] = {"none", "arrived", "dropped"};

bool ReadField(std::string_view& text, std::string_view name, std::uint64_t& value) {
  if (!text.starts_with(name)) return false;
  text.remove_prefix(name.size());
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // Overflow and a missing number both fail, with the name already taken off text; on success text
  // begins right after the last digit.
  if (failure != std::errc{} || stop == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

}  // namespace

std::string_view OutcomeWord(MoveOutcome outcome) { return kOutcomeWords[static_cast<std::size_t>(outcome)]; }

std::string ProgressText(const Progress& progress, std::string_view status) {
  std::string text;
  // At most 73 characters come before the status: 25 of field names, two numbers of up to 20
  // digits, a word of 7 and a blank.
  text.reserve(80 + status.size());
  text.append(kQueuedField).append(std::to_string(progress.queued));
  text.append(kSettledField).append(std::to_string(progress.settled));
  text.append(kOutcomeField).append(OutcomeWord(progress.outcome));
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
  for (std::size_t i = 0; i < std::size(kOutcomeWords); ++i) {
    const std::string_view word = kOutcomeWords[i];
    // The blank must follow the word, so a longer word that merely begins like a known one is
    // refused.
    if (text.starts_with(word) && text.substr(word.size()).starts_with(' ')) {
      progress.outcome = static_cast<MoveOutcome>(i);
      // A view into the caller's text, valid only as long as that is; it may be empty.
      status = text.substr(word.size() + 1);
      return true;
    }
  }
  return false;
}
