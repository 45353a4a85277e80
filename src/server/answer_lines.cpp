/*
 * Takes lines from the framer one by one and turns each into a reply, until none is whole, the
 * reply bound is reached, or a line holds or closes the connection.
 */
#include "server/answer_lines.h"

#include "protocol/progress_request.h"
#include "protocol/wire_words.h"
#include "server/handle_command.h"
#include "server/cross_protocol.h"

ConnectionVerdict AnswerLines(LineFramer& framer, std::string& replies, MoveWait& wait) {
  std::string_view line;
  LineFramer::Next next = LineFramer::Next::kNoLine;
  ConnectionVerdict verdict = ConnectionVerdict::kServeOn;
  // The bound is tested first, so that no line is taken from the framer and then left unanswered.
  while (replies.size() < kMostUnsentReplyBytes && (next = framer.NextLine(line)) == LineFramer::Next::kLine) {
    if (IsCrossProtocolLine(line)) return ConnectionVerdict::kClose;
    // When no move is pending, the line falls through and is answered at once as a command.
    if (ReadProgressRequest(line, wait.milliseconds) && StartMoveWait(wait)) {
      verdict = ConnectionVerdict::kHoldProgress;
      break;
    }
    replies.append(HandleCommand(line));
    replies.push_back('\n');
  }
  framer.DiscardConsumed();
  if (next == LineFramer::Next::kTooLong) return ConnectionVerdict::kClose;
  if (verdict == ConnectionVerdict::kServeOn && replies.size() >= kMostUnsentReplyBytes)
    return ConnectionVerdict::kFull;
  return verdict;
}

void AnswerMoveWait(std::string& replies) {
  replies.append(HandleCommand(kProgressWord));
  replies.push_back('\n');
}
