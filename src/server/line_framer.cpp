#include "server/line_framer.h"

LineFramer::Next LineFramer::NextLine(std::string_view& line) {
  const std::size_t end = bytes_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = bytes_.size();
    return bytes_.size() - consumed_ > kMaxLineBytes ? Next::kTooLong : Next::kNoLine;
  }
  if (end - consumed_ > kMaxLineBytes) return Next::kTooLong;
  std::string_view found(bytes_.data() + consumed_, end - consumed_);
  if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
  line = found;
  consumed_ = end + 1;
  scanned_ = consumed_;
  return Next::kLine;
}

void LineFramer::DiscardConsumed() {
  bytes_.erase(0, consumed_);
  scanned_ -= consumed_;
  consumed_ = 0;
}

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

// A word, a blank, a target, a blank and an HTTP version: no command of ours has that shape.
bool IsHttpRequestLine(std::string_view line) {
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (first == 0 || second == std::string_view::npos || second == first + 1) return false;
  const std::string_view version = line.substr(second + 1);
  return version.find(' ') == std::string_view::npos && IsHttpVersion(version);
}

}  // namespace

bool IsCrossProtocolLine(std::string_view line) {
  return line.substr(0, line.find(' ')) == "POST" || line.starts_with("Host:") || IsHttpRequestLine(line);
}
