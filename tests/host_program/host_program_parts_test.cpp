// corvane-host's own parts: its chart clock and its options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_program/clock.h"
#include "host_program/display.h"
#include "host_program/options.h"
#include "host_program/rate.h"

namespace {

// Tables of cases check the chart clock, the call-rate meter, the option parser and the texts the
// host shows. Time is an argument everywhere, so the tests never sleep and a run of several
// seconds is worked through at once. ReplayClock and RateMeter carry state from call to call, so
// their steps are fed in rising time order. Options take another path: ParseHostOptions fills a
// HostOptions, CalendarOf turns that into a calendar, and DescribeCalendar turns the calendar back
// into text. Chart times are whole microseconds counted from 1899-12-30, which is why the units
// below are built from one million.
constexpr HostDateTime kSecond = 1'000'000;
constexpr HostDateTime kMinute = 60 * kSecond;
// 2024-01-05 10:30:00, 45,296 days after 1899-12-30.
constexpr HostDateTime kJan5At1030 = 45'296 * kMicrosecondsPerDay + (10 * 60 + 30) * kMinute;

// BarStart rounds down to a multiple of the bar length within the day: 10:37 with 5-minute bars
// gives 10:35, and a bar of a whole day gives midnight. Before the epoch the earlier time can be
// the larger number. 06:00:20 on 1899-12-29 is stored as minus (1 day + 6 h + 20 s), and its bar
// start drops the 20 s, so the value rises. A plain floor of the whole number would move the wrong
// way there.
TEST(ReplayClock, BarsStartAtMultiplesOfTheirLengthFromMidnight) {
  struct Case {
    HostDateTime time;
    HostDateTime bar_length;
    HostDateTime start;
  };
  const std::vector<Case> cases = {
      {kJan5At1030, kMinute, kJan5At1030},
      {kJan5At1030 + 59 * kSecond, kMinute, kJan5At1030},
      {kJan5At1030 + 60 * kSecond, kMinute, kJan5At1030 + kMinute},
      {kJan5At1030 + 7 * kMinute, 5 * kMinute, kJan5At1030 + 5 * kMinute},
      {kJan5At1030, kMicrosecondsPerDay, 45'296 * kMicrosecondsPerDay},
      // Before the epoch the host's time of day counts away from zero, and still the bar that
      // holds a time is the one that starts before it: 1899-12-29 06:00:20 is in 06:00's bar.
      {-(kMicrosecondsPerDay + 360 * kMinute + 20 * kSecond), kMinute, -(kMicrosecondsPerDay + 360 * kMinute)},
      {-1, kMinute, 0},  // 1899-12-30 00:00:00.000001
  };
  // The raw time is printed on a failure because the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(BarStart(c.time, c.bar_length), c.start) << c.time;
}

// One clock goes through all the steps, so each expected value depends on the steps before it. At
// speed 2 the 20 s from 100.0 to 120.0 are 40 s of chart time, and 10:30:20 becomes 10:31:00. The
// chart shows 10:30:00 in between, so the clock has to keep the 20 s that the shown bar start
// leaves out; counting on from the shown value would reach only 10:30:40.
TEST(ReplayClock, RunsAtTheReplaySpeedFromEachLaunchAndStopsWhenPaused) {
  auto chart = MakeChart(1);
  ReplayClock clock = MakeReplayClock(ChartCalendar{}, 2.0);  // 60-second bars, every one
  StartReplayByHand(*chart, kJan5At1030 + 20 * kSecond);
  struct Step {
    double now_seconds;
    std::int32_t state;      // set before the step, as the platform would
    // As 0 stands for no launch, a step cannot launch to the epoch itself.
    HostDateTime launch_to;  // 0: none
    HostDateTime shown;
  };
  const std::vector<Step> steps = {
      {100.0, 1, 0, kJan5At1030},                                        // 10:30:20 shows its bar, 10:30:00
      {119.9, 1, 0, kJan5At1030},                                        // 10:30:59.8
      {120.0, 1, 0, kJan5At1030 + kMinute},                              // 10:31:00
      {160.0, 2, 0, kJan5At1030 + kMinute},                              // paused: the clock stays
      {200.0, 1, kJan5At1030 + 3 * kMinute, kJan5At1030 + 3 * kMinute},  // a launch starts a new run
      {260.0, 1, 0, kJan5At1030 + 5 * kMinute},
  };
  for (const Step& step : steps) {
    chart->replay.state = step.state;
    // A launch is played by writing its start into chart_clock, the same field AdvanceClock writes
    // the bar start to. From 10:33:00 at 200.0, the 60 s to 260.0 add two minutes of chart time,
    // giving 10:35:00.
    if (step.launch_to != 0) chart->record.chart_clock = step.launch_to;
    AdvanceClock(*chart, clock, step.now_seconds);
    EXPECT_EQ(chart->record.chart_clock, step.shown) << step.now_seconds;
  }
}

// Parses arguments and prints the calendar made from them. An end of 00:00 comes back as 24:00,
// the end of that day, while 18:00-17:00 keeps its order as a session that runs past midnight.
// With neither sessions nor data bounds the text is empty.
TEST(HostOptions, ShowsTheCalendarAsItWasRead) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"--sessions", "mon-fri/09:30-16:00"}, "sessions mon-fri/09:30-16:00"},
      {{"--sessions", "sun-thu/18:00-17:00"}, "sessions sun-thu/18:00-17:00"},
      {{"--sessions", "fri-mon/08:00-12:00,wed/13:00-00:00"}, "sessions fri-mon/08:00-12:00,wed/13:00-24:00"},
      {{"--sessions", "mon-sun/00:00-24:00"}, "sessions mon-sun/00:00-24:00"},
      {{"--data-start", "2024-01-02T09:30:00"}, "data from 2024-01-02T09:30:00"},
      {{"--sessions", "mon/09:30-16:00", "--data-start", "2024-01-02T09:30:00", "--data-end", "2024-01-12T16:00:00"},
       "sessions mon/09:30-16:00; data from 2024-01-02T09:30:00 to 2024-01-12T16:00:00"},
  };
  for (const auto& [arguments, shown] : cases) {
    // Fresh for each case, so that sessions or data bounds of one case cannot show up in the text
    // of the next.
    HostOptions options;
    std::string error;
    ASSERT_EQ(ParseHostOptions(arguments, options, error), HostOptionsOutcome::kRun) << error;
    EXPECT_EQ(DescribeCalendar(CalendarOf(options)), shown);
  }
}

// A chart without a replay is shown without a clock, since it has no position to give.
TEST(ReplayClock, ShowsEachChartsStateAndClock) {
  auto idle = MakeChart(1);
  auto paused = MakeChart(2);
  paused->replay.state = kReplayPaused;
  paused->record.chart_clock = kJan5At1030;
  EXPECT_EQ(DescribeCharts({idle.get(), paused.get()}), "chart 1: no replay | chart 2: paused 2024-01-05T10:30:00");
  // As the study shows a position: rounded to the millisecond, and before the epoch the time of
  // day counts away from it.
  EXPECT_EQ(ClockText(0), "1899-12-30T00:00:00");
  // One microsecond rounds to 0 ms, so no trace of the sign is left in the text.
  EXPECT_EQ(ClockText(-1), "1899-12-30T00:00:00");
  // 30 hours are one day and 6 hours: the day goes back to 1899-12-29, and the 6 hours are then
  // read forward from its midnight.
  EXPECT_EQ(ClockText(-30 * 3'600'000'000LL), "1899-12-29T06:00:00");
}

// With 100 asked, 96 and 104 are 4 % off and stay silent, while 64 and 110 are reported. At 64
// calls/s for 5 s, windows end at 2 s and 4 s, the last second fills none, and the figure for the
// run follows, making three lines.
TEST(RateMeter, ReportsARateMoreThanFivePercentFromTheAskedOne) {
  struct Case {
    double reached_hz;                 // calls come evenly at this rate, from 0 s
    double seconds;                    // the run's length
    std::vector<std::string> reports;  // what the run prints, the whole run's figure last
  };
  const std::string slow_window = "corvane-host: 64.0 calls/s over the last 2 s, 100 asked";
  // clang-format off
  const std::vector<Case> cases = {
      {100, 5, {}},
      {96, 5, {}},   // within 5 %
      {104, 5, {}},
      {64, 5, {slow_window, slow_window, "corvane-host: 64.0 calls/s over the run, 100 asked"}},
      {110, 3, {"corvane-host: 110.0 calls/s over the last 2 s, 100 asked",
                "corvane-host: 110.0 calls/s over the run, 100 asked"}},
      {64, 1.5, {}},  // shorter than a window: too few calls to tell
  };
  // clang-format on
  for (const Case& c : cases) {
    RateMeter meter = MakeRateMeter(100, 0);
    std::vector<std::string> reports;
    // The cast cuts off any fraction, but the products here are whole, such as 64 * 1.5 = 96.
    const int calls = static_cast<int>(c.seconds * c.reached_hz);
    for (int call = 0; call < calls; ++call) {
      // Calls are stamped from 0 s, the start given to the meter. Empty text means there is
      // nothing to report at this call.
      const std::string report = CountCall(meter, call / c.reached_hz);
      if (!report.empty()) reports.push_back(report);
    }
    // The run is closed one interval after its last call, so 320 calls are measured over 5 s and
    // give exactly 64.0, not 320 over 4.98 s.
    const std::string run = RunRateReport(meter, calls / c.reached_hz);
    if (!run.empty()) reports.push_back(run);
    EXPECT_EQ(reports, c.reports) << c.reached_hz << " calls/s for " << c.seconds << " s";
  }
}

// First come accepted values, then refused ones with their messages, then the help outcomes. The
// accepted parses share one HostOptions and one error string.
TEST(HostOptions, ReadsEachOptionAndRefusesBadValues) {
  HostOptions options;
  std::string error;
  ASSERT_EQ(ParseHostOptions({"--library",      "x.dll",
                              "--charts",       "3",
                              "--rate",         "20",
                              "--bar-seconds",  "300",
                              "--speed",        "0.5",
                              "--launch-delay", "4",
                              "--duration",     "2.5",
                              "--add-again-at", "1.5",
                              "--add-again-every", "0.25",
                              "--add-again-after-launch", "0.5",
                              "--port",         "47000",
                              "--sessions",     "mon-fri/09:30-16:00",
                              "--data-start",   "2024-01-02T09:30:00",
                              "--data-end",     "2024-01-12T16:00:00"},
                             options, error),
            HostOptionsOutcome::kRun);
  EXPECT_EQ(options.library, "x.dll");
  EXPECT_EQ(options.charts, 3);
  EXPECT_EQ(options.rate_hz, 20);
  EXPECT_EQ(options.bar_seconds, 300);
  EXPECT_EQ(options.speed, 0.5);
  EXPECT_EQ(options.launch_delay_calls, 4);
  EXPECT_EQ(options.duration_seconds, 2.5);
  EXPECT_EQ(options.add_again_seconds, 1.5);
  EXPECT_EQ(options.add_again_every_seconds, 0.25);
  EXPECT_EQ(options.add_again_after_launch_seconds, 0.5);
  EXPECT_EQ(options.port, 47000);
  ASSERT_EQ(options.sessions.size(), 1u);
  // The option is in seconds and the calendar in microseconds, so 300 becomes 300,000,000.
  EXPECT_EQ(CalendarOf(options).bar_length, 300 * kSecond);
  // A date that was not stored would show as 1899-12-30T00:00:00 and fail here, without an empty
  // optional being read.
  EXPECT_EQ(ClockText(options.data_start.value_or(0)), "2024-01-02T09:30:00");
  EXPECT_EQ(ClockText(options.data_end.value_or(0)), "2024-01-12T16:00:00");

  // A value may also be joined to its option with an equals sign. The object still held port 47000
  // and 3 charts, so both must be overwritten.
  ASSERT_EQ(ParseHostOptions({"--port=30200", "--charts=2"}, options, error), HostOptionsOutcome::kRun);
  EXPECT_EQ(options.port, 30200);
  EXPECT_EQ(options.charts, 2);

  // A date alone is its midnight, as corvane reads a TIME.
  ASSERT_EQ(ParseHostOptions({"--data-start", "2024-01-02", "--data-end=2024-01-12 16:00"}, options, error),
            HostOptionsOutcome::kRun)
      << error;
  EXPECT_EQ(ClockText(options.data_start.value_or(0)), "2024-01-02T00:00:00");
  // The blank in place of the T and the absent seconds are both accepted, and the seconds count as
  // 0.
  EXPECT_EQ(ClockText(options.data_end.value_or(0)), "2024-01-12T16:00:00");

  // The same words as corvane's for the same faults, each bad value with the form and range it
  // should have had.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--charts", "0"}, "bad value for --charts: '0' (charts, 1 to 64)"},
      {{"--charts", "65"}, "bad value for --charts: '65' (charts, 1 to 64)"},
      {{"--rate", "0"}, "bad value for --rate: '0' (calls per second, more than 0 and at most 1000)"},
      {{"--rate", "fast"}, "bad value for --rate: 'fast' (calls per second,"},
      {{"--bar-seconds", "1.5"}, "bad value for --bar-seconds: '1.5' (whole seconds, 1 to 86400)"},
      {{"--speed", "-1"}, "bad value for --speed: '-1' (chart seconds per real second, more than 0 and at most 10000)"},
      {{"--launch-delay", "-1"}, "bad value for --launch-delay: '-1' (calls, 0 to 1000000)"},
      {{"--duration", "-1"}, "bad value for --duration: '-1' (seconds, 0 to 1000000000; 0 runs until Ctrl-C)"},
      {{"--add-again-at", "-1"}, "bad value for --add-again-at: '-1' (seconds, 0 to 1000000000; 0 never does)"},
      {{"--add-again-every", "-1"}, "bad value for --add-again-every: '-1' (seconds, 0 to 1000000000; 0 does so once"},
      {{"--add-again-after-launch", "-1"}, "bad value for --add-again-after-launch: '-1' (seconds, 0 to 1000000000"},
      {{"--port", "65536"}, "bad value for --port: '65536' (a port is 1 to 65535)"},
      {{"--port="}, "bad value for --port: '' (a port is 1 to 65535)"},
      {{"--library="}, "bad value for --library: '' (the path of a study library)"},
      {{"--port"}, "--port needs a value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--colour", "red"}, "unknown option --colour"},
      {{"--colour=red"}, "unknown option --colour"},
      {{"-p", "8767"}, "unknown option -p"},
      {{"-"}, "unexpected argument -"},
      {{"8767"}, "unexpected argument 8767"},
      {{"--sessions", "mon-fri"}, "bad value for --sessions: 'mon-fri' (DAYS/HH:MM-HH:MM separated by commas"},
      {{"--data-start", "2024-01-32"}, "bad value for --data-start: '2024-01-32' (YYYY-MM-DDTHH:MM:SS, also with a "
                                       "blank for the T, without the seconds, or the date alone for its midnight; a "
                                       "real date in years 1 to 9999)"},
      {{"--data-end", "2024-01-02T9:30"}, "bad value for --data-end: '2024-01-02T9:30' (YYYY-MM-DDTHH:MM:SS"},
      // Options that fit one by one, but no chart has such a calendar.
      {{"--sessions", "mon/09:30-09:34", "--bar-seconds", "300"}, "no chart has this calendar: "},  // no whole bar
      {{"--data-start", "2024-01-03T00:00:00", "--data-end", "2024-01-02T00:00:00"}, "no chart has this calendar: "},
      {{"--sessions", "sat-sun/00:00-24:00", "--data-start", "2024-01-01T00:00:00", "--data-end",
        "2024-01-05T23:59:59"},
       "no chart has this calendar: "},  // no bar at all
  };
  for (const auto& [arguments, message] : refused) {
    // Kept apart from options, so that a refused parse cannot alter the object used after the
    // loop.
    HostOptions ignored;
    EXPECT_EQ(ParseHostOptions(arguments, ignored, error), HostOptionsOutcome::kError) << arguments[0];
    // Only the start is compared, as some expected messages in the table are cut short. The error
    // string is reused, so a parse that appended to the earlier text would fail wherever two
    // messages differ.
    EXPECT_TRUE(error.starts_with(message)) << error;
  }
  // The help text's "0 runs until Ctrl-C", as a script that always passes a duration writes it.
  ASSERT_EQ(ParseHostOptions({"--duration", "0"}, options, error), HostOptionsOutcome::kRun);
  // The first parse put 2.5 into this object, so the 0 cannot be a leftover from it.
  EXPECT_EQ(options.duration_seconds, 0);
  // Help has an outcome of its own, so a caller can tell it from both a run and an error.
  EXPECT_EQ(ParseHostOptions({"--help"}, options, error), HostOptionsOutcome::kHelp);
  EXPECT_EQ(ParseHostOptions({"-h"}, options, error), HostOptionsOutcome::kHelp);
}

}  // namespace
