#include "cli/command_line.h"

#include <charconv>
#include <cmath>

#include "cli/goto_time.h"

#ifndef CORVANE_VERSION
#error "the build passes CORVANE_VERSION, read from the file VERSION"
#endif

namespace {

constexpr const char* kPortVariable = "CORVANE_PORT";

bool IsCommand(const std::string& word) {
  return word == kPingWord || word == kHelloWord || word == kStatusWord || word == kPowerWord ||
         word == kProgressWord || word == kInfoWord || word == kGotoWord;
}

bool ReadSeconds(const std::string& text, double& seconds) {
  std::size_t used = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && std::isfinite(seconds) && seconds > 0 && seconds <= 86400;
}

bool ReadPort(const std::string& text, std::int32_t& port) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, port);
  return failure == std::errc{} && stop == end && port >= 1 && port <= 65535;
}

struct Option {
  std::string name;   // "--port"
  std::string value;  // after '=' or in the next argument
  bool has_value = false;
};

bool TakesValue(const std::string& name) { return name == "--port" || name == "--timeout" || name == "--wait"; }

}  // namespace

CommandLineOutcome ParseCommandLine(const std::vector<std::string>& arguments,
                                    const std::optional<std::string>& port_variable, CommandLine& line,
                                    std::string& error) {
  // Seen first, so that even an error before it is told as JSON.
  for (const std::string& argument : arguments) line.json = line.json || argument == "--json";
  std::vector<std::string> words;
  bool wait_given = false;
  bool port_given = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h") return CommandLineOutcome::kHelp;
    if (argument == "-V") return CommandLineOutcome::kVersion;
    if (!argument.starts_with("--")) {
      words.push_back(argument);
      continue;
    }
    Option option;
    const std::size_t equals = argument.find('=');
    option.name = argument.substr(0, equals);
    if (equals != std::string::npos) {
      option.value = argument.substr(equals + 1);
      option.has_value = true;
    }
    if (option.name == "--help" || option.name == "--version" || option.name == "--json") {
      if (option.has_value) {
        error = option.name + " takes no value";
        return CommandLineOutcome::kError;
      }
      if (option.name == "--help") return CommandLineOutcome::kHelp;
      if (option.name == "--version") return CommandLineOutcome::kVersion;
      line.json = true;
      continue;
    }
    if (!TakesValue(option.name)) {
      error = "unknown option " + option.name;
      return CommandLineOutcome::kError;
    }
    if (!option.has_value) {
      if (i + 1 == arguments.size()) {
        error = option.name + " needs a value";
        return CommandLineOutcome::kError;
      }
      option.value = arguments[++i];
    }
    bool valid = false;
    if (option.name == "--port") {
      valid = ReadPort(option.value, line.port);
      port_given = true;
    } else if (option.name == "--timeout") {
      valid = ReadSeconds(option.value, line.timeout_seconds);
    } else {
      valid = ReadSeconds(option.value, line.wait_seconds);
      wait_given = true;
    }
    if (!valid) {
      error = "bad value for " + option.name + ": '" + option.value + "'";
      return CommandLineOutcome::kError;
    }
  }
  // An empty variable counts as unset, as `CORVANE_PORT= corvane ...` means.
  if (!port_given && port_variable && !port_variable->empty() && !ReadPort(*port_variable, line.port)) {
    error = std::string("bad value for ") + kPortVariable + ": '" + *port_variable + "' (a port is 1 to 65535)";
    return CommandLineOutcome::kError;
  }
  if (words.empty() || !IsCommand(words[0])) {
    error = words.empty() ? "no command given" : "unknown command " + words[0];
    return CommandLineOutcome::kError;
  }
  line.command = words[0];
  const std::size_t expected_words = line.command == kGotoWord ? 2 : 1;
  if (words.size() != expected_words) {
    error = line.command == kGotoWord ? "goto takes one TIME" : line.command + " takes no argument";
    return CommandLineOutcome::kError;
  }
  if (wait_given && line.command != kGotoWord) {
    error = "--wait goes with goto only";
    return CommandLineOutcome::kError;
  }
  if (line.command == kGotoWord) {
    const GotoTime time = ReadGotoTime(words[1]);
    line.target = time.sent;
    error = time.problem;
    if (!error.empty()) return CommandLineOutcome::kError;
  }
  return CommandLineOutcome::kRun;
}

std::string ClientVersion() { return "corvane " + ClientVersionNumber(); }

std::string ClientVersionNumber() { return CORVANE_VERSION; }

std::string ClientUsage() {
  return R"(usage: corvane [--port N] [--timeout S] [--json] COMMAND
       corvane --version | -V | --help | -h

Talks to the Corvane Link study on 127.0.0.1 and prints its reply.

commands:
  ping               "ok pong" when the study is there
  hello              the study's name, protocol version and capabilities
  info               who serves on the port: the study's version, the program and process it is
                     in, the charts it is on, and what it has beyond the basic protocol
  status             the replay's position, also said in words
  progress           the latest goto stored, the latest whose move has ended and how, and the
                     status, also said in words
  power              "ok"
  goto TIME [--wait S]
                     moves the chart's replay to TIME, the chart's own time, as in
                     2024-01-05T10:30:00 (also taken: 2024-01-05 10:30:00, 2024-01-05 10:30,
                     2024-01-05; no time zone); with --wait, waits until the study has ended
                     the move (at most S seconds) and prints the position it shows

options (each taking a value also reads --option=VALUE):
  --port N           the study's Port input (default: CORVANE_PORT if set, else 8767)
  --timeout S        how long the exchange may take, the connect included, in seconds (default 3)
  --json             exactly one JSON object on stdout, whatever happens
  --version, -V      prints the client's version

exit status: 0 "ok"; 1 "err" reply; 2 nothing answered (no server, no reply in time, or not
the study); 3 bad usage or a TIME refused, nothing sent; 4 goto --wait: the move did not end in
time; 5 goto --wait: the study dropped TIME; 6 goto --wait: another client's goto replaced this
one; 7 goto --wait: the move arrived but no position is known (the study on several charts).
)";
}
