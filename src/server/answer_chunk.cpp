/*
 * Adds one received chunk to the framer and answers the lines now whole; an unfinished line stays
 * there for a later chunk.
 */
#include "server/answer_chunk.h"

#include "server/handle_command.h"

ConnectionVerdict AnswerChunk(LineFramer& framer, std::string_view chunk, std::string& replies) {
  framer.Append(chunk);
  std::string_view line;
  LineFramer::Next next;
  while ((next = framer.NextLine(line)) == LineFramer::Next::kLine) {
    if (IsCrossProtocolLine(line)) return ConnectionVerdict::kClose;
    replies.append(HandleCommand(line));
    replies.push_back('\n');
  }
  // Waits until the loop is done, since `line` points into the framer's bytes.
  framer.DiscardConsumed();
  return next == LineFramer::Next::kTooLong ? ConnectionVerdict::kClose : ConnectionVerdict::kServeOn;
}
