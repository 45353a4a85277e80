#include "cli/command_line.h"

#include <array>
#include <string_view>

#include "cli/goto_time.h"
#include "option_lexer/option_lexer.h"
#include "protocol/command_table.h"

#ifndef CORVANE_VERSION
#error "the build passes CORVANE_VERSION, read from the file VERSION"
#endif

namespace {

constexpr const char* kPortVariable = "CORVANE_PORT";

// What the usage says of each command, in the order it lists them.
struct CommandHelp {
  Command command;
  std::string_view after_word;  // what the usage shows after the command word
  std::string_view words;       // its lines, each continued one below the other
};

constexpr CommandHelp kCommandHelp[] = {
    {Command::kPing, "", "\"ok pong\" when the study is there"},
    {Command::kHello, "", "the study's name, protocol version and capabilities"},
    {Command::kInfo, "",
     "who serves on the port: the study's version, the program and process it is\n"
     "in, the charts it is on, and what it has beyond the basic protocol"},
    {Command::kStatus, "", "the replay's position, also said in words"},
    {Command::kProgress, "",
     "the latest goto stored, the latest whose move has ended and how, and the\n"
     "status, also said in words"},
    {Command::kPower, "", "\"ok\""},
    {Command::kGoto, " TIME [--wait S]",
     "moves the chart's replay to TIME, the chart's own time, as in\n"
     "2024-01-05T10:30:00 (also taken: 2024-01-05 10:30:00, 2024-01-05 10:30,\n"
     "2024-01-05; no time zone); with --wait, waits until the study has ended\n"
     "the move (at most S seconds, 0 to 86400; 0 looks once) and prints the\n"
     "position it shows, saying on stderr when that is not TIME itself"},
};

constexpr bool EveryCommandHasItsHelp() {
  if (std::size(kCommandHelp) != std::size(kCommandRows)) return false;
  for (const CommandRow& row : kCommandRows) {
    std::size_t helps = 0;
    for (const CommandHelp& help : kCommandHelp) helps += help.command == row.command ? 1 : 0;
    if (helps != 1) return false;
  }
  return true;
}
static_assert(EveryCommandHasItsHelp(), "the usage says what each command of the table does, once");

// Where the usage's words of a command begin.
constexpr std::size_t kHelpColumn = 21;

std::string CommandsUsage() {
  std::string usage;
  for (const CommandHelp& help : kCommandHelp) {
    std::string line = "  " + std::string(RowOf(help.command).word) + std::string(help.after_word);
    line +=
        line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
    for (const char c : help.words) {
      line.push_back(c);
      if (c == '\n') line.append(kHelpColumn, ' ');
    }
    usage += line + "\n";
  }
  return usage;
}

// Longer than any wait or time-out a person means.
constexpr double kMostSeconds = 86400;

// What each bad-value message names: the values the option takes.
constexpr const char* kPortRange = " (a port is 1 to 65535)";
constexpr const char* kTimeoutRange = " (seconds, more than 0 and at most 86400)";
constexpr const char* kWaitRange = " (seconds, 0 to 86400; 0 looks once)";

bool ReadPort(const std::string& text, std::int32_t& port) {
  std::int64_t whole = 0;
  const bool valid = ReadWholeValue(text, 1, 65535, whole);
  // The port is written only for a valid text, so a refused one leaves the earlier value in place.
  // The range 1 to 65535 makes the narrowing lossless.
  if (valid) port = static_cast<std::int32_t>(whole);
  return valid;
}

// The last field says whether the option takes a value, and an empty second field means it has no
// short form. A new option with a value also needs its own branch in TakeOption, whose final else
// treats whatever reaches it as --wait.
constexpr std::array<OptionForm, 6> kOptionForms{{
    {"--help", "-h", false},
    {"--version", "-V", false},
    {"--json", "", false},
    {"--port", "", true},
    {"--timeout", "", true},
    {"--wait", "", true},
}};

// What the options and words say, before the words are judged as a command.
struct Given {
  std::vector<std::string> words;
  // True once --port has been read; CORVANE_PORT is then not looked at, even if its value is bad.
  bool port = false;
};

// Takes one option into `line`; false, with `error` set, for a value that does not fit.
bool TakeOption(const LexedArgument& option, CommandLine& line, Given& given, std::string& error) {
  const std::string& value = *option.value;
  bool valid = false;
  const char* range = kWaitRange;
  if (option.text == "--port") {
    valid = ReadPort(value, line.port);
    given.port = true;
    range = kPortRange;
  } else if (option.text == "--timeout") {
    valid = ReadNumberValue(value, 0, kMostSeconds, LowBound::kExcluded, line.timeout_seconds);
    range = kTimeoutRange;
  } else {
    double seconds = 0;
    valid = ReadNumberValue(value, 0, kMostSeconds, LowBound::kIncluded, seconds);
    line.wait_seconds = seconds;
  }
  if (!valid) error = BadValue(option.text, value) + range;
  return valid;
}

// A dash and then anything but a digit: an option this client does not have, such as -p. A
// TIME before year 1 (-0001-...) stays a word, for the TIME's own refusal.
bool LooksLikeOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && (word[1] < '0' || word[1] > '9');
}

// Judges the words once every option is read: a command, and goto's TIME.
CommandLineOutcome CheckCommand(const Given& given, CommandLine& line, std::string& error) {
  const std::vector<std::string>& words = given.words;
  for (const std::string& word : words) {
    if (LooksLikeOption(word)) {
      error = "unknown option " + word;
      return CommandLineOutcome::kError;
    }
  }
  const CommandRow* row = words.empty() ? nullptr : FindCommand(words[0]);
  if (row == nullptr) {
    error = words.empty() ? "no command given" : "unknown command " + words[0];
    return CommandLineOutcome::kError;
  }
  line.command = words[0];
  // corvane sends a TIME and nothing else: "progress MS" is goto --wait's own.
  const bool takes_time = row->argument == CommandArgument::kTime;
  if (words.size() != (takes_time ? 2 : 1)) {
    error = line.command + (takes_time ? " takes one TIME" : " takes no argument");
    return CommandLineOutcome::kError;
  }
  if (line.wait_seconds && row->command != Command::kGoto) {
    error = "--wait goes with goto only";
    return CommandLineOutcome::kError;
  }
  if (takes_time) {
    const GotoTime time = ReadGotoTime(words[1]);
    line.target = time.sent;
    error = time.problem;
    if (!error.empty()) return CommandLineOutcome::kError;
  }
  return CommandLineOutcome::kRun;
}

}  // namespace

CommandLineOutcome ParseCommandLine(const std::vector<std::string>& arguments,
                                    const std::optional<std::string>& port_variable, CommandLine& line,
                                    std::string& error) {
  if (arguments.empty()) return CommandLineOutcome::kUsage;
  // Seen first, so that even an error before it is told as JSON.
  for (const std::string& argument : arguments) line.json = line.json || argument == "--json";
  Given given;
  for (const LexedArgument& argument : LexArguments(arguments, kOptionForms)) {
    switch (argument.kind) {
      case LexedArgument::Kind::kError: error = argument.text; return CommandLineOutcome::kError;
      case LexedArgument::Kind::kWord: given.words.push_back(argument.text); continue;
      case LexedArgument::Kind::kOption: break;
    }
    if (argument.text == "--help") return CommandLineOutcome::kHelp;
    if (argument.text == "--version") return CommandLineOutcome::kVersion;
    if (argument.text == "--json") continue;
    if (!TakeOption(argument, line, given, error)) return CommandLineOutcome::kError;
  }
  // An empty variable counts as unset, as `CORVANE_PORT= corvane ...` means.
  if (!given.port && port_variable && !port_variable->empty() && !ReadPort(*port_variable, line.port)) {
    error = BadValue(kPortVariable, *port_variable) + kPortRange;
    return CommandLineOutcome::kError;
  }
  return CheckCommand(given, line, error);
}

std::string ClientVersion() { return "corvane " + ClientVersionNumber(); }

std::string ClientVersionNumber() { return CORVANE_VERSION; }

std::string ClientUsage() {
  const std::string head = R"(usage: corvane [--port N] [--timeout S] [--json] COMMAND
       corvane --version | -V | --help | -h

Talks to the Corvane Link study on 127.0.0.1 and prints its reply.

commands:
)";
  const std::string tail = R"(
options (each taking a value also reads --option=VALUE):
  --port N           the study's Port input, 1 to 65535 (default: CORVANE_PORT if set, else 8767)
  --timeout S        how long the exchange may take, the connect included, in seconds, more
                     than 0 and at most 86400 (default 3)
  --json             exactly one JSON object on stdout, whatever happens
  --version, -V      prints the client's version
  --help, -h         prints this help

exit status: 0 "ok"; 1 "err" reply; 2 nothing answered (no server, no reply in time, or not
the study); 3 bad usage or a TIME refused, nothing sent; 4 goto --wait: the move did not end in
time; 5 goto --wait: the study dropped TIME; 6 goto --wait: another client's goto replaced this
one; 7 goto --wait: the move arrived but no position is known (the study on several charts);
8 goto --wait: the move ended otherwise, by a word of a newer study's (printed);
130 ended by SIGINT, Ctrl-C or Ctrl-Break, 143 by SIGTERM or the console's closing (the
connection reset, so that the study serves its next client at once).
)";
  return head + CommandsUsage() + tail;
}
