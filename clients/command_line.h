#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire_words.h"

// corvane's exit status.
enum ExitStatus : int {
  kExitOk = 0,            // the study answered "ok"
  kExitErrorReply = 1,    // the study answered "err ..."
  kExitNoAnswer = 2,      // nothing answered: no server, no reply in time, or not the study
  kExitRefused = 3,       // nothing was sent: bad usage, or a TIME the study would drop
  kExitNotArrived = 4,    // goto --wait: no new position within the wait
};

struct CommandLine {
  std::string command;  // "ping", "hello", "status", "power" or "goto"
  std::string time;     // goto's TIME, as given
  std::int32_t port = kDefaultPort;
  double timeout_seconds = 3;
  double wait_seconds = 0;  // goto --wait; 0: do not wait
};

enum class ParseOutcome { kRun, kHelp, kError };

// Reads the arguments after the program name; on kError, `error` says what is wrong. A TIME
// that the study would drop is an error here, so it is never sent.
ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& error);

std::string ClientUsage();
