#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Cuts one connection's byte stream into request lines. A line ends at "\n"; one "\r" before it
// is dropped. A partial line may grow to kMaxLineBytes; past that no line boundary can be
// trusted, and the connection is to be closed.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

struct LineFramer {
  std::string bytes;          // received, not yet consumed past `consumed`
  std::size_t consumed = 0;   // bytes of `bytes` already handed out as lines
  std::size_t scanned = 0;    // bytes of `bytes` known to hold no "\n"
};

void AppendReceived(LineFramer& framer, std::string_view chunk);

// The next complete line, valid until the framer changes; false when none is complete.
bool NextLine(LineFramer& framer, std::string_view& line);

// Drops what NextLine has handed out; call once the lines of a chunk have been answered.
void DiscardConsumed(LineFramer& framer);

// True when the unfinished line has outgrown kMaxLineBytes.
bool LineTooLong(const LineFramer& framer);

// An HTTP request that a web page made the browser send here: its lines must not be acted on.
bool IsCrossProtocolLine(std::string_view line);
