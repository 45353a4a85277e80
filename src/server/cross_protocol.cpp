#include "server/cross_protocol.h"

namespace {

// "HTTP/" and a version of digits and dots, as in "HTTP/1.1".
bool IsHttpVersion(std::string_view text) {
  constexpr std::string_view kPrefix = "HTTP/";
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) return false;
  for (const char c : text.substr(kPrefix.size())) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

// Anything, a blank, a target, a blank and an HTTP version at the end: a method may hold blanks
// (curl -X 'goto 2024-03-08T09:15:00' sends one), and no command of ours ends that way.
bool IsHttpRequestLine(std::string_view line) {
  const std::size_t last = line.rfind(' ');
  if (last == std::string_view::npos || last == 0 || !IsHttpVersion(line.substr(last + 1))) return false;
  const std::size_t before_target = line.rfind(' ', last - 1);
  return before_target != std::string_view::npos && before_target != 0 && before_target + 1 < last;
}

}  // namespace

bool IsCrossProtocolLine(std::string_view line) {
  return line.substr(0, line.find(' ')) == "POST" || line.starts_with("Host:") || IsHttpRequestLine(line);
}
