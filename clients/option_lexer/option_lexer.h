#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the programs read their command lines: `--name VALUE` and `--name=VALUE` for an option
// that takes a value, `--name` (or its short form, such as -h) for one that takes none, and any
// other argument as a word. Both corvane and corvane-host read theirs with it, so they take the
// same forms and word their complaints alike.
struct OptionForm {
  std::string_view name;        // "--port"
  std::string_view short_name;  // "-h", or empty
  bool takes_value = false;
};

struct LexedArgument {
  enum class Kind { kWord, kOption, kError };
  Kind kind = Kind::kWord;
  std::string text;                  // the word, or the option's long name
  std::optional<std::string> value;  // for an option that takes one
};

// The arguments in order, up to and including the first that cannot be read: an unknown
// option, a value missing or given to an option that takes none. That one has kind kError and
// says what is wrong in `text`. The caller acts on them in order, so that whatever comes
// before a fault (a --help, say) still counts.
std::vector<LexedArgument> LexArguments(const std::vector<std::string>& arguments, std::span<const OptionForm> forms);

// A value that is a whole number in [low, high], all of it.
bool ReadWholeValue(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value);

// A value that is a finite number up to `high`, all of it, and above `low` or (kIncluded) at it.
enum class LowBound { kExcluded, kIncluded };
bool ReadNumberValue(const std::string& text, double low, double high, LowBound bound, double& value);

// "bad value for --port: '70000'", the one complaint about a value that does not fit.
std::string BadValue(std::string_view name, std::string_view value);
