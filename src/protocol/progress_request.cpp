/*
 * Reads and writes the request for a progress that waits. Both bring a long wait down to the
 * longest allowed, but reading refuses a zero where writing raises it to 1.
 */
#include "protocol/progress_request.h"

#include <cstddef>

#include "protocol/wire_words.h"

namespace {

// Keeps the value below a million, so the sum in the loop cannot overflow an int.
constexpr std::size_t kMostWaitDigits = 6;

}  // namespace

bool ReadProgressRequest(std::string_view line, int& milliseconds) {
  // The size is checked before the character after the word is read, which keeps that index within
  // the line.
  if (!line.starts_with(kProgressWord) || line.size() <= kProgressWord.size() + 1 ||
      line[kProgressWord.size()] != ' ') {
    return false;
  }
  const std::string_view digits = line.substr(kProgressWord.size() + 1);
  if (digits.size() > kMostWaitDigits) return false;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');  // [0, 999999]
  }
  if (value == 0) return false;
  // 999999 becomes 60000; a refused line leaves milliseconds as it was.
  milliseconds = value < kLongestProgressWaitMilliseconds ? value : kLongestProgressWaitMilliseconds;
  return true;
}

std::string ProgressRequest(int milliseconds) {
  const int wait = milliseconds < 1                                  ? 1
                   : milliseconds > kLongestProgressWaitMilliseconds ? kLongestProgressWaitMilliseconds
                                                                     : milliseconds;
  std::string request(kProgressWord);
  request.push_back(' ');
  request.append(std::to_string(wait));
  return request;
}
