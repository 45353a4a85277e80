/*
 * Writes a progress answer as KEY=VALUE fields parted by single blanks, and reads such an answer
 * back. The reader takes fields off the front of the text while one index walks the table of known
 * keys, so that index alone checks presence, order and repetition. The status and an unknown
 * outcome word come back as views into the text read.
 */
#include "protocol/progress_text.h"

#include <charconv>

namespace {

constexpr std::string_view kQueuedKey = "queued";
constexpr std::string_view kSettledKey = "settled";
constexpr std::string_view kOutcomeKey = "outcome";
// The status text within is these two fields, together.
constexpr std::string_view kTimeKey = "time";
constexpr std::string_view kReplayKey = "replay";

// The fields this reader knows, in their order; a newer study's may stand anywhere among them.
constexpr std::string_view kKnownKeys[] = {kQueuedKey, kSettledKey, kOutcomeKey, kTimeKey, kReplayKey};

struct Field {
  std::string_view whole;  // "KEY=VALUE"
  std::string_view key;
  std::string_view value;
};

// Takes the field up to the next blank, or the end, and that blank; false for one without '=',
// one whose key does not have the form, or a blank with nothing after it.
bool TakeField(std::string_view& text, Field& field) {
  // Without a blank the whole rest is the field. Two blanks in a row fail at the next call, which
  // finds an empty field without '='.
  const std::size_t blank = text.find(' ');
  field.whole = text.substr(0, blank);
  text = blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
  if (blank != std::string_view::npos && text.empty()) return false;
  // The first '=' splits, so "a=b=c" has the key "a" and the value "b=c"; an empty value passes
  // here.
  const std::size_t equals = field.whole.find('=');
  if (equals == std::string_view::npos) return false;
  field.key = field.whole.substr(0, equals);
  field.value = field.whole.substr(equals + 1);
  return HasWordForm(field.key);
}

bool IsKnown(std::string_view key) {
  for (const std::string_view known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

bool ReadCount(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  // An unsigned from_chars takes no sign or leading blank and fails beyond 64 bits. "12x" stores
  // 12 but stops before the end, so it is refused.
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  return failure == std::errc{} && stop == end && !text.empty();
}

bool StoreOutcome(std::string_view word, Progress& progress) {
  if (!HasWordForm(word)) return false;
  // Set as for an unknown word first; a matching row then overrides both, so other_word is never
  // left set beside a table outcome.
  progress.outcome = MoveOutcome::kOther;
  progress.other_word = word;
  for (const OutcomeRow& row : kOutcomeRows) {
    if (row.word == word) {
      progress.outcome = row.outcome;
      progress.other_word = {};
    }
  }
  return true;
}

void AppendField(std::string& text, std::string_view key, std::string_view value) {
  text.append(key).push_back('=');
  text.append(value).push_back(' ');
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
  // Each field appended leaves a blank behind it, so the status can follow the outcome directly.
  AppendField(text, kQueuedKey, std::to_string(progress.queued));
  AppendField(text, kSettledKey, std::to_string(progress.settled));
  AppendField(text, kOutcomeKey, OutcomeWord(progress));
  text.append(status);
  return text;
}

bool ReadProgress(std::string_view text, Progress& progress, std::string_view& status) {
  std::size_t next = 0;  // of kKnownKeys
  while (!text.empty()) {
    Field field;
    if (!TakeField(text, field)) return false;
    // The size test keeps the index inside the table once all keys are met. After "queued" the
    // index is 1: "x=5" is passed over, while a second "queued" is known but not the key due, and
    // fails.
    if (next == std::size(kKnownKeys) || field.key != kKnownKeys[next]) {
      if (IsKnown(field.key)) return false;  // out of its place, or twice
      continue;
    }
    ++next;
    // Values are stored as they are read, so a later failure leaves progress partly filled.
    if (field.key == kQueuedKey && !ReadCount(field.value, progress.queued)) return false;
    if (field.key == kSettledKey && !ReadCount(field.value, progress.settled)) return false;
    if (field.key == kOutcomeKey && !StoreOutcome(field.value, progress)) return false;
    if (field.key == kTimeKey) {
      Field replay;
      // Taking the next field here, not in the loop, keeps even an unknown field from standing
      // between the two.
      if (!TakeField(text, replay) || replay.key != kReplayKey) return false;
      ++next;
      const char* end = replay.whole.data() + replay.whole.size();
      // Both fields view the same buffer, so the distance between their ends spans them and the
      // blank between.
      status = std::string_view(field.whole.data(), static_cast<std::size_t>(end - field.whole.data()));
    }
  }
  return next == std::size(kKnownKeys);
}
