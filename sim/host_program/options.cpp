/*
 * Turns the command line into a HostOptions and holds the usage text that describes it.
 * ParseHostOptions has the arguments split against the table of option forms, then hands each
 * option with a value to TakeOption, which converts it, stores it and names the accepted range.
 * The first problem ends the parse with a message in `error`. Options that are fine one by one can
 * still clash, so the finished set is turned into a ChartCalendar by CalendarOf and tested as a
 * whole at the end.
 */
#include "host_program/options.h"

#include <array>

#include "option_lexer/option_lexer.h"

namespace {

// The third field says whether the option takes a value; --help alone does not. An option added
// here also needs a branch in TakeOption, whose last branch treats a name it has not matched as a
// data bound, and an entry in HostUsage. The array size has to grow with it: too small a size does
// not compile, while too large a one leaves entries with empty names.
constexpr std::array<OptionForm, 15> kOptionForms{{
    {"--help", "-h", false},
    {"--library", "", true},
    {"--charts", "", true},
    {"--rate", "", true},
    {"--bar-seconds", "", true},
    {"--speed", "", true},
    {"--launch-delay", "", true},
    {"--duration", "", true},
    {"--add-again-at", "", true},
    {"--add-again-every", "", true},
    {"--add-again-after-launch", "", true},
    {"--port", "", true},
    {"--sessions", "", true},
    {"--data-start", "", true},
    {"--data-end", "", true},
}};

// What a bad-value message names after the value: the form and range the option takes, as
// corvane's messages do.
constexpr const char* kSecondsOrNever = " (seconds, 0 to 1000000000; 0 never does)";
constexpr const char* kChartTime =
    " (YYYY-MM-DDTHH:MM:SS, also with a blank for the T, without the seconds, or the date alone for its midnight; "
    "a real date in years 1 to 9999)";

// Takes the value of one option; false when it does not fit, with `range` saying what would.
bool TakeOption(const std::string& name, const std::string& text, HostOptions& options, const char*& range) {
  // The branches below store the converted value before the caller sees `valid`, so a refused
  // value may already have changed `options`. Starting from 0 keeps that copy defined even if
  // nothing is written to `whole`.
  std::int64_t whole = 0;
  bool valid = true;
  if (name == "--library") {
    options.library = text;
    // An empty path is refused because main reads an empty options.library as "not given" and then
    // loads the library beside the program.
    valid = !text.empty();
    range = " (the path of a study library)";
  } else if (name == "--charts") {
    valid = ReadWholeValue(text, 1, 64, whole);
    // The narrowing cast loses nothing for an accepted value, since the range passed above ends
    // far below the limit of an int. The other casts from `whole` rest on their ranges in the same
    // way.
    options.charts = static_cast<int>(whole);
    range = " (charts, 1 to 64)";
  } else if (name == "--rate") {
    valid = ReadNumberValue(text, 0, 1000, LowBound::kExcluded, options.rate_hz);
    range = " (calls per second, more than 0 and at most 1000)";
  } else if (name == "--bar-seconds") {
    valid = ReadWholeValue(text, 1, 86400, whole);
    options.bar_seconds = static_cast<std::int32_t>(whole);
    range = " (whole seconds, 1 to 86400)";
  } else if (name == "--speed") {
    valid = ReadNumberValue(text, 0, 10000, LowBound::kExcluded, options.speed);
    range = " (chart seconds per real second, more than 0 and at most 10000)";
  } else if (name == "--launch-delay") {
    valid = ReadWholeValue(text, 0, 1000000, whole);
    options.launch_delay_calls = static_cast<int>(whole);
    range = " (calls, 0 to 1000000)";
  } else if (name == "--duration") {
    // Zero is let in here because it is a setting of its own, to run until Ctrl-C. For --rate and
    // --speed it is excluded: at speed 0 a running replay would never move on.
    valid = ReadNumberValue(text, 0, 1e9, LowBound::kIncluded, options.duration_seconds);
    range = " (seconds, 0 to 1000000000; 0 runs until Ctrl-C)";
  } else if (name == "--add-again-at") {
    valid = ReadNumberValue(text, 0, 1e9, LowBound::kIncluded, options.add_again_seconds);
    range = kSecondsOrNever;
  } else if (name == "--add-again-every") {
    valid = ReadNumberValue(text, 0, 1e9, LowBound::kIncluded, options.add_again_every_seconds);
    range = " (seconds, 0 to 1000000000; 0 does so once at most)";
  } else if (name == "--add-again-after-launch") {
    valid = ReadNumberValue(text, 0, 1e9, LowBound::kIncluded, options.add_again_after_launch_seconds);
    range = kSecondsOrNever;
  } else if (name == "--port") {
    valid = ReadWholeValue(text, 1, 65535, whole);
    options.port = static_cast<std::int32_t>(whole);
    range = " (a port is 1 to 65535)";
  } else if (name == "--sessions") {
    // ReadSessions clears the list first, so a second --sessions replaces the earlier one instead
    // of adding to it. On a bad entry the ones read before it stay in the list, but the parse
    // fails then.
    valid = ReadSessions(text, options.sessions);
    range =
        " (DAYS/HH:MM-HH:MM separated by commas, DAYS a weekday mon..sun or a range of them, as in "
        "mon-fri/09:30-16:00)";
  } else {
    // Only --data-start and --data-end are meant to arrive here. A refused text leaves `time` at
    // 0, which is still stored as the bound, so the false result must stop the caller from using
    // it. The conditional below yields the chosen field itself, not a copy, which is why it can be
    // assigned to.
    HostDateTime time = 0;
    valid = ReadChartTime(text, time);
    (name == "--data-start" ? options.data_start : options.data_end) = time;
    range = kChartTime;
  }
  return valid;
}

}  // namespace

// Options not on the command line keep the values `options` came in with. After kError it may be
// partly filled and is not to be used; `error` is written only for that outcome. After kRun,
// CalendarOf(options) meets the precondition of LandingBar.
HostOptionsOutcome ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                                    std::string& error) {
  for (const LexedArgument& argument : LexArguments(arguments, kOptionForms)) {
    if (argument.kind == LexedArgument::Kind::kError) {
      error = argument.text;
      return HostOptionsOutcome::kError;
    }
    if (argument.kind == LexedArgument::Kind::kWord) {
      // It takes no words: one with a dash is meant as an option, such as -p.
      const bool dash = argument.text.size() > 1 && argument.text[0] == '-';
      // A lone "-" has size 1 and so counts as an unexpected argument, while "-p" is called an
      // unknown option.
      error = (dash ? "unknown option " : "unexpected argument ") + argument.text;
      return HostOptionsOutcome::kError;
    }
    // Returns at once, so a bad value ahead of --help is reported instead of the help, and the
    // calendar is not tested. It also has to come before the dereference of argument.value below,
    // as --help takes no value.
    if (argument.text == "--help") return HostOptionsOutcome::kHelp;
    const char* range = "";
    if (!TakeOption(argument.text, *argument.value, options, range)) {
      // The range texts start with a blank because they are appended directly: for --charts 65 the
      // message ends in " (charts, 1 to 64)".
      error = BadValue(argument.text, *argument.value) + range;
      return HostOptionsOutcome::kError;
    }
  }
  // The options together: a calendar that no chart can have is refused before the library loads.
  const std::string problem = CalendarProblem(CalendarOf(options));
  // For example, --bar-seconds 86400 and --sessions mon-fri/09:30-16:00 are both valid alone, but
  // the session lasts 23400 seconds, less than one bar, so together they are refused. Testing
  // inside the loop would make the result depend on the order of the options.
  if (!problem.empty()) {
    error = "no chart has this calendar: " + problem;
    return HostOptionsOutcome::kError;
  }
  return HostOptionsOutcome::kRun;
}

// Bounds that were not given stay empty, which the calendar takes as no first or no last bar.
ChartCalendar CalendarOf(const HostOptions& options) {
  ChartCalendar calendar;
  // The options count seconds, the calendar microseconds. The HostDateTime factor makes the
  // product 64 bits wide: in 32 bits it would overflow from 2148 seconds on, well below the 86400
  // allowed.
  calendar.bar_length = options.bar_seconds * HostDateTime{1'000'000};
  calendar.sessions = options.sessions;
  calendar.data_start = options.data_start;
  calendar.data_end = options.data_end;
  return calendar;
}

// The ranges and defaults are written out by hand, so a changed limit in TakeOption has to be
// changed here too. The text contains a bare percent sign and must be printed as plain text, as
// main does with fputs, not as a printf format.
std::string HostUsage() {
  return R"(usage: corvane-host [options]

Loads the Corvane Link study library and calls it the way the charting platform does, one study
record per simulated chart, so that a client can steer a chart's replay without the platform.
It makes the defaults pass, sets the study's "Port" input, then makes regular calls at a steady
rate, acting on the replay stops, launches and pauses the study asks for between calls. Ctrl-C
(or the end of --duration) makes the final call on every chart, unloads the library and exits.

options (each taking a value also reads --option=VALUE):
  --library PATH      the study library (default: CorvaneLink_64 beside this program)
  --charts N          simulated charts, each with the study on it, 1..64 (default 1)
  --rate HZ           regular calls per second, per chart, more than 0 and at most 1000
                      (default 100)
  --bar-seconds S     length of the chart's bars in whole seconds, 1..86400 (default 60)
  --speed X           replay speed: chart seconds per real second while running, more than 0
                      and at most 10000 (default 1)
  --launch-delay N    calls a launched replay takes to start running, 0..1000000 (default 0)
  --duration S        stop after S seconds; 0 runs until Ctrl-C (the default)
  --add-again-at S    S seconds in, makes the final call on every chart and adds the study to it
                      again, as removing it and adding it back does: its server stops, and
                      starts anew at the next call; 0 never does (the default)
  --add-again-every S does so every S seconds, from --add-again-at (or S seconds in) on;
                      0 does so once at most (the default)
  --add-again-after-launch S
                      does so once, S seconds after the study first asks for a replay launch
                      (a client's first goto): to stop the study in a move, whenever it began;
                      0 never does (the default)
  --port N            the value given to the study's "Port" input (default 8767)
  --sessions LIST     the chart's trading sessions, as DAYS/HH:MM-HH:MM separated by commas, e.g.
                      mon-fri/09:30-16:00 (default: none, every bar exists)
  --data-start T      the chart's data begin at T, YYYY-MM-DDTHH:MM:SS, also read with a blank
                      for the T, without the seconds, or as the date alone for its midnight, as
                      corvane reads a TIME (default: no first bar)
  --data-end T        the chart's data end at T, the same forms (default: no last bar)
  --help, -h          prints this help

The chart clock: a launched replay starts at the time the study asked for (but see below). While a replay runs,
its time moves on by X chart seconds per real second, and the chart clock shows the start of the
bar that time falls in (bars of S seconds counted from midnight), so a launch at 10:30:20 with
60-second bars shows 10:30:00. A paused or stopped replay keeps its clock.

The chart's calendar: a bar exists when its start lies in a session (with no --sessions, always)
and within the chart's data, from --data-start to --data-end, both included. DAYS is a weekday
(mon tue wed thu fri sat sun) or a range of them (mon-fri, sun-thu); on each, the session opens
at the first time and closes at the second (24:00 is midnight), on the next day when the second
is not later: sun-thu/18:00-17:00 is open from Sunday 18:00 to Friday 17:00 but for an hour a
day. A session lasts at least one bar. A launch at a time whose bar does not exist starts the
replay at the next bar that exists, as a chart would: the first bar before the data start, the
last one past the data end. A running replay steps from a session's last bar to the next
session's first, and stays on the last bar once there.

While it runs it shows each chart's replay state and clock: one line redrawn in place on a
terminal, otherwise a line whenever they change (at most one a second). When the calls it makes
differ from --rate by more than 5 % over 2 s, or over the whole run, it says so with the
measured rate. On Windows it asks for a 1 ms system timer while it runs.

Before it loads the library it asks what answers on 127.0.0.1 at --port, and does not start
when something serves there already: the platform's own study, another corvane-host, or another
program. It then says what answers (from its info, else its hello) and exits with status 3.

exit status: 0 after the final calls, 1 when the library cannot be loaded or lacks an export,
2 for a bad option, 3 when something already serves on the port.
)";
}
