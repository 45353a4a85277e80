#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire_words.h"

// corvane's exit status.
enum ExitStatus : int {
  kExitOk = 0,              // the study answered "ok"
  kExitErrorReply = 1,      // the study answered "err ..."
  kExitNoAnswer = 2,        // nothing answered: no server, no reply in time, or not the study
  kExitRefused = 3,         // nothing was sent: bad usage, or a TIME the study would drop or misread
  kExitNotArrived = 4,      // goto --wait: the move did not end within the wait
  kExitDropped = 5,         // goto --wait: the study dropped the TIME
  kExitSuperseded = 6,      // goto --wait: another client's goto replaced this one
  kExitArrivedUnseen = 7,   // goto --wait: the move arrived, but the reply shows no position
  kExitEndedOtherwise = 8,  // goto --wait: the move ended with an outcome this client does not know
  // And 130 or 143 when a signal or a console event ended it (platform/console.h says which).
};

struct CommandLine {
  std::string command;  // "ping", "hello", "status", "power", "progress", "info" or "goto"
  std::string target;   // the argument sent for goto's TIME (see ReadGotoTime)
  std::int32_t port = kDefaultPort;
  double timeout_seconds = 3;
  std::optional<double> wait_seconds;  // goto --wait S; 0 looks once without waiting
  bool json = false;
};

// kUsage: no arguments at all, which gets the usage rather than a complaint.
enum class CommandLineOutcome { kRun, kHelp, kVersion, kUsage, kError };

// Reads the arguments after the program name; on kError, `error` says what is wrong. A TIME
// that ReadGotoTime refuses is an error here, so it is never sent. `json` is set whenever
// --json is among the arguments, whatever the outcome. `port_variable` is the value of
// CORVANE_PORT, if set: the port when --port is not given.
CommandLineOutcome ParseCommandLine(const std::vector<std::string>& arguments,
                                    const std::optional<std::string>& port_variable, CommandLine& line,
                                    std::string& error);

std::string ClientUsage();

// "corvane 0.4.0"
std::string ClientVersion();

// "0.4.0"
std::string ClientVersionNumber();
