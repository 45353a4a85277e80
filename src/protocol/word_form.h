#pragma once

#include <string_view>

// The form of an outcome word and of a field's key: one or more of a-z, 0-9 and '-'. A newer
// study's words have it too, so a reader tells a word it does not know from a text that is not
// the study's.
constexpr bool HasWordForm(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}
