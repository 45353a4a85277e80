/*
 * Splits command-line arguments into words and options by a table of known forms, and reads option
 * values as bounded numbers. LexArguments walks the arguments once, looks each name up with
 * FindForm and stops at the first fault, which is then the last entry. The two number readers
 * accept a value's whole text or refuse it.
 */
#include "option_lexer/option_lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const OptionForm* FindForm(std::span<const OptionForm> forms, std::string_view name) {
  const auto found = std::find_if(forms.begin(), forms.end(), [name](const OptionForm& form) {
    return form.name == name || (!form.short_name.empty() && form.short_name == name);
  });
  return found == forms.end() ? nullptr : &*found;
}

LexedArgument Fault(std::string text) { return {LexedArgument::Kind::kError, std::move(text), std::nullopt}; }

}  // namespace

std::vector<LexedArgument> LexArguments(const std::vector<std::string>& arguments, std::span<const OptionForm> forms) {
  std::vector<LexedArgument> lexed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Only a "--" argument is split: "--port=47000" gives the name "--port", while "-h=1" stays
    // whole because substr with npos takes everything.
    const std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    const OptionForm* form = FindForm(forms, name);
    if (form == nullptr) {
      if (argument.starts_with("--")) {
        lexed.push_back(Fault("unknown option " + name));
        return lexed;
      }
      lexed.push_back({LexedArgument::Kind::kWord, argument, std::nullopt});
      continue;
    }
    LexedArgument option{LexedArgument::Kind::kOption, std::string(form->name), std::nullopt};
    if (equals != std::string::npos) option.value = argument.substr(equals + 1);
    if (!form->takes_value && option.value) {
      lexed.push_back(Fault(option.text + " takes no value"));
      return lexed;
    }
    if (form->takes_value && !option.value) {
      if (i + 1 == arguments.size()) {
        lexed.push_back(Fault(option.text + " needs a value"));
        return lexed;
      }
      // The next argument is taken whatever it looks like: "--port --help" makes "--help" the
      // value. The ++i keeps it from being lexed again.
      option.value = arguments[++i];
    }
    lexed.push_back(std::move(option));
  }
  return lexed;
}

bool ReadWholeValue(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars skips no white space and stops at the first other character, so "12x" leaves stop
  // short of end. A number outside the bounds has still been written to `value`.
  return failure == std::errc{} && stop == end && value >= low && value <= high;
}

bool ReadNumberValue(const std::string& text, double low, double high, LowBound bound, double& value) {
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  const bool above_low = bound == LowBound::kIncluded ? value >= low : value > low;
  // stod also reads "inf" and "nan", and stops quietly before trailing text; these checks refuse
  // both.
  return used == text.size() && std::isfinite(value) && above_low && value <= high;
}

std::string BadValue(std::string_view name, std::string_view value) {
  return "bad value for " + std::string(name) + ": '" + std::string(value) + "'";
}
