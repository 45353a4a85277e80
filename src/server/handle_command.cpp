#include "server/handle_command.h"

#include "shared/shared_state.h"

std::string HandleCommand(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view argument = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

  const std::lock_guard<std::mutex> lock(shared_state.state_lock);
  if (word == "ping") return "ok pong";
  if (word == "hello") return "ok name=SierraChart v=1 caps=goto,power";
  if (word == "status") return "ok " + shared_state.status_line;
  if (word == "goto") {
    shared_state.pending_target.assign(argument);
    return "ok";
  }
  if (word == "power") return "ok";
  std::string reply = "err unknown command: ";
  reply.append(word);
  return reply;
}
