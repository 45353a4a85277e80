#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/line_bounds.h"

// Cuts one connection's byte stream into request lines. A line ends at "\n"; one "\r" before it
// is dropped. No line longer than kMaxRequestLineBytes is handed out: the connection is to close.

class LineFramer {
 public:
  enum class Next { kLine, kNoLine, kTooLong };

  void Append(std::string_view chunk) { bytes_.append(chunk); }

  // The next complete line, valid until the framer changes.
  Next NextLine(std::string_view& line);

  // Drops what NextLine has handed out; call once those lines have been answered.
  void DiscardConsumed();

  // Bytes received and not yet handed out.
  std::size_t buffered() const { return bytes_.size() - consumed_; }

 private:
  std::string bytes_;         // received, not yet consumed past consumed_
  std::size_t consumed_ = 0;  // bytes of bytes_ already handed out as lines
  std::size_t scanned_ = 0;   // bytes of bytes_ known to hold no "\n"
};
