#include "server/handle_command.h"

#include "protocol/progress_text.h"
#include "protocol/wire_words.h"
#include "shared/shared_state.h"

std::string HandleCommand(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view argument = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  if (word == kPingWord) return std::string(kPongReply);
  if (word == kHelloWord) return std::string(kHelloReply);
  if (word == kStatusWord) return std::string(kOkTextPrefix) + shared_state.status_line;
  if (word == kGotoWord) {
    shared_state.pending_target.assign(argument);
    shared_state.pending_serial = ++shared_state.progress.queued;
    return std::string(kOkReply);
  }
  if (word == kPowerWord) return std::string(kOkReply);
  if (word == kProgressWord) {
    return std::string(kOkTextPrefix) + ProgressText(shared_state.progress, shared_state.progress_status.text);
  }
  std::string reply(kUnknownCommandPrefix);
  reply.append(word);
  return reply;
}
