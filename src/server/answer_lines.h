#pragma once

#include <cstddef>
#include <string>

#include "server/line_framer.h"
#include "server/move_wait.h"

enum class ConnectionVerdict {
  kServeOn,
  kHoldProgress,  // a "progress MS" waits for a move: `wait` says which; its reply is not yet made
  kFull,          // `replies` holds kMostUnsentReplyBytes: the lines left are answered once they have gone
  kClose,         // an HTTP client's line, or one over the bound
};

// Replies waiting to leave are bounded, as received bytes are, so that memory stays flat
// whatever a client sends and however little it reads.
inline constexpr std::size_t kMostUnsentReplyBytes = 1024 * 1024;

// The server's step over the lines received, without sockets: appends the reply to every whole
// line the framer holds, each with its "\n", to `replies` in order, so that they can leave in one
// send. On kClose the replies due before the closing line stay in `replies`, and nothing after
// it is acted on. On kHoldProgress the lines after the waiting one stay in the framer, to be answered by
// the next call once the wait's reply (AnswerMoveWait) has been made; on kFull likewise, once
// `replies` has been sent and emptied.
ConnectionVerdict AnswerLines(LineFramer& framer, std::string& replies, MoveWait& wait);

// The reply of a "progress MS" whose wait has ended, as "progress" answers.
void AnswerMoveWait(std::string& replies);
