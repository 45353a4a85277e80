/*
 * Hands out lines as views into one buffer, with scanned_ kept at or past consumed_ so that a line
 * arriving in pieces is not searched again from its start.
 */
#include "server/line_framer.h"

LineFramer::Next LineFramer::NextLine(std::string_view& line) {
  const std::size_t end = bytes_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = bytes_.size();
    return bytes_.size() - consumed_ > kMaxRequestLineBytes ? Next::kTooLong : Next::kNoLine;
  }
  if (end - consumed_ > kMaxRequestLineBytes) return Next::kTooLong;
  std::string_view found(bytes_.data() + consumed_, end - consumed_);
  if (!found.empty() && found.back() == '\r') found.remove_suffix(1);
  line = found;
  consumed_ = end + 1;
  scanned_ = consumed_;
  return Next::kLine;
}

void LineFramer::DiscardConsumed() {
  // Shifts the remaining bytes to the front, which ends the views handed out.
  bytes_.erase(0, consumed_);
  scanned_ -= consumed_;
  consumed_ = 0;
}
