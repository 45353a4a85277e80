/*
 * Splits a request line at its first blank, finds the word's row in the command table and makes
 * the reply, under state_lock or outside it as the row says. A goto is answered once its target is
 * stored; how its move ends is told by a later progress request.
 */
#include "server/handle_command.h"

#include <mutex>

#include "platform/process_identity.h"
#include "protocol/command_table.h"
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
  for (const CommandRow& row : kCommandRows) info.commands.emplace_back(row.word);
  for (const AdditionRow& row : kAdditionRows) info.additions.emplace_back(row.name);
  return info;
}

// Under state_lock when the command's row says so.
std::string Answer(Command command, std::string_view argument) {
  switch (command) {
    case Command::kPing: return std::string(kPongReply);
    case Command::kHello: return std::string(kHelloReply);
    case Command::kStatus: return std::string(kOkTextPrefix) + shared_state.status_line;
    case Command::kGoto:
      // A new goto replaces the text of the one before it. The serial is raised before it is
      // published, so the pending serial and progress.queued name the same goto.
      shared_state.pending_target.assign(argument);
      shared_state.pending_serial.store(++shared_state.progress.queued, std::memory_order_relaxed);  // the lock orders it
      return std::string(kOkReply);
    case Command::kPower: return std::string(kOkReply);
    case Command::kProgress:
      return std::string(kOkTextPrefix) + ProgressText(shared_state.progress, shared_state.progress_status.text);
    // Asks the system for the program's name: outside state_lock.
    case Command::kInfo: return std::string(kOkTextPrefix) + InfoText(ThisServer());
  }
  return {};
}

}  // namespace

std::string HandleCommand(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  // "goto" and "goto " both give an empty argument; a second blank would belong to the argument.
  const std::string_view argument = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

  const CommandRow* row = FindCommand(word);
  // Returning before the lock is taken lets a command such as info make its system calls without
  // holding up the lock's other users.
  if (row != nullptr && row->lock == CommandLock::kNone) return Answer(row->command, argument);
  // A word without a row is answered under the lock too, as the basic protocol has it.
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  if (row != nullptr) return Answer(row->command, argument);
  // Only the word is echoed: "foo bar" is answered with "err unknown command: foo".
  std::string reply(kUnknownCommandPrefix);
  reply.append(word);
  return reply;
}
