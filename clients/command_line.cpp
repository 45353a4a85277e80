/*
 * Checks the arguments before anything is sent and fills a CommandLine from them. One pass
 * separates options, each with its value, from plain words, so options may stand before or after
 * the command. Only then are the command, its number of words and goto's TIME judged. Fields are
 * written as they are read, so after an error the CommandLine may be partly filled.
 */
#include "clients/command_line.h"

#include <charconv>
#include <cmath>

#include "protocol/target_reader.h"

namespace {

bool IsCommand(const std::string& word) {
  return word == "ping" || word == "hello" || word == "status" || word == "power" || word == "goto";
}

// stod throws on text without a number and on one out of range; both end as false. It also stops
// quietly at the first character it cannot use: "3s" uses 1 of 2 characters and is refused by the
// size check. "inf" and "nan" parse, and isfinite turns them away.
bool ReadSeconds(const std::string& text, double& seconds) {
  std::size_t used = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && std::isfinite(seconds) && seconds > 0 && seconds <= 86400;
}

// from_chars takes no leading space or plus sign, and `stop` must reach the end, so "80x" fails.
// "70000" parses but fails the range, with `port` already overwritten.
bool ReadPort(const std::string& text, std::int32_t& port) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, port);
  return failure == std::errc{} && stop == end && port >= 1 && port <= 65535;
}

// Gives the message to show, or an empty string when TIME may be sent.
std::string CheckTime(const std::string& time) {
  DateTimeFields read;
  if (ReadTarget(time, read).numbers < 6) {
    return "the study would drop TIME '" + time + "': it reads " + kTargetForm +
           ", six whole numbers that fit in 32 bits, as in 2024-01-05T10:30:00";
  }
  // A line end would end the request early and send the rest as another command.
  if (time.find('\n') != std::string::npos) return "TIME must not hold a line end";
  return "";
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& error) {
  std::vector<std::string> words;
  bool wait_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Acts as soon as it is reached: a mistake before it is reported instead, one after it is not
    // looked at.
    if (argument == "--help" || argument == "-h") return ParseOutcome::kHelp;
    if (!argument.starts_with("--")) {
      words.push_back(argument);
      continue;
    }
    if (i + 1 == arguments.size()) {
      error = argument + " needs a value";
      return ParseOutcome::kError;
    }
    // Taken as the value whatever it looks like, so "--timeout -1" reaches ReadSeconds and is
    // refused there, and "--port --help" is a bad port.
    const std::string& value = arguments[++i];
    bool valid = false;
    if (argument == "--port") {
      valid = ReadPort(value, line.port);
    } else if (argument == "--timeout") {
      valid = ReadSeconds(value, line.timeout_seconds);
    } else if (argument == "--wait") {
      valid = ReadSeconds(value, line.wait_seconds);
      // Remembered for later, since --wait may come before the command it has to go with.
      wait_given = true;
    } else {
      error = "unknown option " + argument;
      return ParseOutcome::kError;
    }
    if (!valid) {
      error = "bad value for " + argument + ": '" + value + "'";
      return ParseOutcome::kError;
    }
  }
  if (words.empty() || !IsCommand(words[0])) {
    error = words.empty() ? "no command given" : "unknown command " + words[0];
    return ParseOutcome::kError;
  }
  line.command = words[0];
  // Counts the command itself: goto and its TIME make 2. A TIME split by an unquoted space makes 3
  // and is refused.
  const std::size_t expected_words = line.command == "goto" ? 2 : 1;
  if (words.size() != expected_words) {
    error = line.command == "goto" ? "goto takes one TIME" : line.command + " takes no argument";
    return ParseOutcome::kError;
  }
  if (wait_given && line.command != "goto") {
    error = "--wait goes with goto only";
    return ParseOutcome::kError;
  }
  if (line.command == "goto") {
    line.time = words[1];
    error = CheckTime(line.time);
    if (!error.empty()) return ParseOutcome::kError;
  }
  return ParseOutcome::kRun;
}

// Written by hand: the default time-out of 3 repeats CommandLine's and the exit statuses repeat
// ExitStatus, so a change there needs one here.
std::string ClientUsage() {
  return R"(usage: corvane [--port N] [--timeout S] COMMAND

Talks to the Corvane Link study on 127.0.0.1 and prints its reply.

commands:
  ping               "ok pong" when the study is there
  hello              the study's name, protocol version and capabilities
  status             the replay's position, also said in words
  power              "ok"
  goto TIME [--wait S]
                     moves the chart's replay to TIME, in the form YYYY-MM-DDTHH:MM:SS as in
                     2024-01-05T10:30:00; with --wait, asks for the status until the chart
                     shows its new position (at most S seconds) and prints it

options:
  --port N           the study's Port input (default 8767)
  --timeout S        how long to wait for each reply, in seconds (default 3)

exit status: 0 "ok"; 1 "err" reply; 2 nothing answered (no server, no reply in time, or not
the study); 3 bad usage or a TIME the study would drop, nothing sent; 4 goto --wait saw no new
position in time.
)";
}
