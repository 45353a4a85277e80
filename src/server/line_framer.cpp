#include "server/line_framer.h"

void AppendReceived(LineFramer& framer, std::string_view chunk) { framer.bytes.append(chunk); }

bool NextLine(LineFramer& framer, std::string_view& line) {
  const std::size_t end = framer.bytes.find('\n', framer.scanned);
  if (end == std::string::npos) {
    framer.scanned = framer.bytes.size();
    return false;
  }
  std::string_view found(framer.bytes.data() + framer.consumed, end - framer.consumed);
  if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
  line = found;
  framer.consumed = end + 1;
  framer.scanned = framer.consumed;
  return true;
}

void DiscardConsumed(LineFramer& framer) {
  framer.bytes.erase(0, framer.consumed);
  framer.scanned -= framer.consumed;
  framer.consumed = 0;
}

bool LineTooLong(const LineFramer& framer) { return framer.bytes.size() - framer.consumed > kMaxLineBytes; }

bool IsCrossProtocolLine(std::string_view line) {
  return line.substr(0, line.find(' ')) == "POST" || line.starts_with("Host:");
}
