#include "server/handle_command.h"

#include <mutex>

#include "platform/process_identity.h"
#include "protocol/info_text.h"
#include "protocol/progress_text.h"
#include "protocol/wire_words.h"
#include "shared/shared_state.h"

#ifndef CORVANE_VERSION
#error "the build passes CORVANE_VERSION, read from the file VERSION"
#endif

namespace {

ServerInfo ThisServer() {
  ServerInfo info;
  info.version = CORVANE_VERSION;
  info.process = ProgramFileName();
  info.pid = ProcessId();
  info.charts = shared_state.charts.load();
  for (const std::string_view word :
       {kPingWord, kHelloWord, kStatusWord, kGotoWord, kPowerWord, kProgressWord, kInfoWord}) {
    info.commands.emplace_back(word);
  }
  for (const std::string_view addition : {kProgressAddition, kProgressWaitAddition, kInfoAddition}) {
    info.additions.emplace_back(addition);
  }
  return info;
}

}  // namespace

std::string HandleCommand(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view argument = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

  // Reads no member under state_lock, and asks the system for the program's name: outside it.
  if (word == kInfoWord) return std::string(kOkTextPrefix) + InfoText(ThisServer());
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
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
