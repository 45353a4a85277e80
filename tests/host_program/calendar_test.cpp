// corvane-host's chart calendar: which bars exist, where a launch lands, how a replay steps on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_program/calendar.h"
#include "host_program/clock.h"
#include "host_program/display.h"

namespace {

// The unit is a microsecond, so a minute is 60'000'000 and the offsets into a bar compare as plain
// integers.
constexpr HostDateTime kSecond = 1'000'000;
constexpr HostDateTime kMinute = 60 * kSecond;

// Uses EXPECT because an ASSERT returns nothing and so cannot stand in a function that returns a
// value. A text that is not read is reported by name, and the caller goes on with whatever time
// then holds.
HostDateTime At(const char* text) {
  HostDateTime time = 0;
  EXPECT_TRUE(ReadChartTime(text, time)) << text;
  return time;
}

// Null bounds leave the calendar's own defaults for the data's start and end in place.
ChartCalendar Calendar(const char* sessions, HostDateTime bar_length = kMinute, const char* data_start = nullptr,
                       const char* data_end = nullptr) {
  ChartCalendar calendar;
  calendar.bar_length = bar_length;
  // ReadSessions refuses an empty text, so "" skips it and leaves the list empty, which means that
  // every bar exists.
  if (*sessions != '\0') {
    EXPECT_TRUE(ReadSessions(sessions, calendar.sessions)) << sessions;
  }
  if (data_start != nullptr) calendar.data_start = At(data_start);
  if (data_end != nullptr) calendar.data_end = At(data_end);
  // An empty problem text means a usable calendar. Checking it here makes a bad fixture show up as
  // such rather than as a wrong bar in some later case.
  EXPECT_EQ(CalendarProblem(calendar), "") << sessions;
  return calendar;
}

// January 2024: the 2nd is a Tuesday, the 6th and 7th a weekend, the 12th a Friday.
const ChartCalendar kWeekdays = Calendar("mon-fri/09:30-16:00", kMinute, "2024-01-02T09:30:00", "2024-01-12T16:00:00");
const ChartCalendar kLunchBreak = Calendar("mon-fri/09:30-12:00,mon-fri/13:00-16:00");
// A closing time of 00:00 is the midnight that ends the opening day, so each session lasts six
// hours.
const ChartCalendar kToMidnight = Calendar("mon-fri/18:00-00:00");
// The closing is earlier than the opening, so each session runs into the next day: Thursday's ends
// on Friday at 17:00, and nothing is open again until Sunday at 18:00.
const ChartCalendar kOvernight = Calendar("sun-thu/18:00-17:00");
// Bars start on whole multiples of five minutes, not at the opening. 09:32 falls inside the 09:30
// bar, which starts before the session, so the day's first bar is 09:35.
const ChartCalendar kFiveMinutes = Calendar("mon-fri/09:32-16:00", 5 * kMinute);
const ChartCalendar kEveryBar = Calendar("");

// A launch inside an existing bar keeps its distance from that bar's start. One that has to be
// moved, forward over a gap or back from past the data end, lands exactly on a bar start with no
// distance left.
TEST(ChartCalendar, ALaunchLandsOnTheBarThatHoldsItOrTheNextThatExists) {
  struct Case {
    const ChartCalendar* calendar;
    const char* launch;
    const char* bar;
    HostDateTime into_bar;
  };
  // With five-minute bars, 09:37 belongs to the bar of 09:35 and is 2 minutes into it. Times
  // before the epoch are negative, where a division that rounds toward zero would give 06:01:00
  // for 06:00:20 instead of 06:00:00.
  const std::vector<Case> cases = {
      {&kWeekdays, "2024-01-03T10:30:00", "2024-01-03T10:30:00", 0},             // a bar start in a session
      {&kWeekdays, "2024-01-03T10:30:20", "2024-01-03T10:30:00", 20 * kSecond},  // mid-bar
      {&kWeekdays, "2024-01-03T15:59:59", "2024-01-03T15:59:00", 59 * kSecond},  // the session's last bar
      {&kWeekdays, "2024-01-03T16:00:00", "2024-01-04T09:30:00", 0},             // the night between sessions
      {&kWeekdays, "2024-01-04T09:29:30", "2024-01-04T09:30:00", 0},             // its bar starts before the opening
      {&kWeekdays, "2024-01-06T12:00:00", "2024-01-08T09:30:00", 0},             // Saturday
      {&kWeekdays, "2024-01-05T23:59:59", "2024-01-08T09:30:00", 0},             // Friday night
      {&kWeekdays, "2024-01-02T09:00:00", "2024-01-02T09:30:00", 0},             // before the data start
      {&kWeekdays, "1900-01-01T00:00:00", "2024-01-02T09:30:00", 0},
      {&kWeekdays, "0001-01-01T00:00:00", "2024-01-02T09:30:00", 0},
      {&kWeekdays, "2024-01-12T15:59:00", "2024-01-12T15:59:00", 0},  // the last bar
      {&kWeekdays, "2024-01-12T16:00:00", "2024-01-12T15:59:00", 0},  // past the data end
      {&kWeekdays, "9999-12-31T23:59:59", "2024-01-12T15:59:00", 0},
      {&kLunchBreak, "2024-01-03T12:00:00", "2024-01-03T13:00:00", 0},  // the gap between two sessions
      {&kLunchBreak, "2024-01-03T11:59:30", "2024-01-03T11:59:00", 30 * kSecond},
      {&kToMidnight, "2024-01-08T23:59:30", "2024-01-08T23:59:00", 30 * kSecond},  // a session that ends at midnight
      {&kToMidnight, "2024-01-09T00:00:00", "2024-01-09T18:00:00", 0},
      {&kToMidnight, "2024-01-06T00:00:00", "2024-01-08T18:00:00", 0},  // Friday's ended as Saturday began
      {&kOvernight, "2024-01-05T16:59:00", "2024-01-05T16:59:00", 0},   // opened on Thursday
      {&kOvernight, "2024-01-05T17:00:00", "2024-01-07T18:00:00", 0},
      {&kOvernight, "2024-01-08T17:30:00", "2024-01-08T18:00:00", 0},
      {&kFiveMinutes, "2024-01-03T09:31:00", "2024-01-03T09:35:00", 0},  // a session that opens mid-bar
      {&kFiveMinutes, "2024-01-03T09:37:00", "2024-01-03T09:35:00", 2 * kMinute},
      // Year 1 began on a Monday, and before the epoch too a bar holds what follows its start.
      {&kLunchBreak, "0001-01-01T10:30:20", "0001-01-01T10:30:00", 20 * kSecond},
      {&kLunchBreak, "0001-01-06T10:30:00", "0001-01-08T09:30:00", 0},
      {&kEveryBar, "1899-12-29T06:00:20", "1899-12-29T06:00:00", 20 * kSecond},
      {&kEveryBar, "2024-01-06T12:00:20", "2024-01-06T12:00:00", 20 * kSecond},  // no sessions: every bar
  };
  for (const Case& c : cases) {
    const Landing landing = LandingBar(*c.calendar, At(c.launch));
    EXPECT_EQ(ClockText(landing.bar), c.bar) << c.launch;
    EXPECT_EQ(landing.into_bar, c.into_bar) << c.launch;
  }
}

TEST(ChartCalendar, StepsOverTheGapsAndStopsAtTheLastBar) {
  struct Case {
    const ChartCalendar* calendar;
    const char* bar;
    // Counts existing bars, not minutes: one bar after Friday's 15:59 is Monday's 09:30.
    std::int64_t count;
    const char* later;
  };
  // 09:30 to 16:00 is 390 one-minute bars. From Friday 15:58, two steps reach Monday 09:30 and 390
  // more reach Tuesday 09:30. A count that runs past the data stays on the last bar.
  const std::vector<Case> cases = {
      {&kWeekdays, "2024-01-03T10:30:00", 0, "2024-01-03T10:30:00"},
      {&kWeekdays, "2024-01-05T15:58:00", 1, "2024-01-05T15:59:00"},
      {&kWeekdays, "2024-01-05T15:58:00", 2, "2024-01-08T09:30:00"},        // over the weekend
      {&kWeekdays, "2024-01-05T15:58:00", 2 + 390, "2024-01-09T09:30:00"},  // and a whole day of 390 bars
      {&kWeekdays, "2024-01-12T15:58:00", 5, "2024-01-12T15:59:00"},
      {&kLunchBreak, "2024-01-03T11:59:00", 1, "2024-01-03T13:00:00"},
      {&kOvernight, "2024-01-05T16:59:00", 1, "2024-01-07T18:00:00"},
      {&kEveryBar, "2024-01-06T12:00:00", 61, "2024-01-06T13:01:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClockText(BarsLater(*c.calendar, At(c.bar), c.count)), c.later) << c.bar << " + " << c.count;
  }
}

TEST(ChartCalendar, ARunningReplayShowsExistingBarsOnly) {
  auto chart = MakeChart(1);
  ReplayClock clock = MakeReplayClock(kWeekdays, 60.0);  // a bar a second
  // The start is 30 seconds into its bar. At speed 60 the rest of that bar takes half a second of
  // real time.
  StartReplayByHand(*chart, At("2024-01-05T15:58:30"));
  struct Step {
    double now_seconds;
    const char* shown;
  };
  // The steps run in order on one clock, and the first only sets where real time is counted from.
  // The bar therefore turns at 10.5, not at 10.49, and then once a second.
  const std::vector<Step> steps = {
      {10.0, "2024-01-05T15:58:00"}, {10.49, "2024-01-05T15:58:00"},
      {10.5, "2024-01-05T15:59:00"}, {11.5, "2024-01-08T09:30:00"},  // Friday's close to Monday's opening in one bar
      {12.5, "2024-01-08T09:31:00"},
  };
  for (const Step& step : steps) {
    AdvanceClock(*chart, clock, step.now_seconds);
    EXPECT_EQ(ClockText(chart->record.chart_clock), step.shown) << step.now_seconds;
  }
  // A launch into the weekend shows Monday's first bar at once.
  chart->record.chart_clock = At("2024-01-06T12:00:00");
  // 7.5 seconds have passed since the last step, yet the replay shows Monday's first bar and not
  // one several bars on: a chart clock set from outside starts the count afresh.
  AdvanceClock(*chart, clock, 20.0);
  EXPECT_EQ(ClockText(chart->record.chart_clock), "2024-01-08T09:30:00");
}

TEST(ChartCalendar, RefusesACalendarWithoutBarsOrWithSessionsShorterThanABar) {
  struct Case {
    const char* sessions;
    HostDateTime bar_length;
    const char* data_start;
    const char* data_end;
    const char* problem;
  };
  // Both data bounds are inclusive, so equal bounds on a bar start leave one bar. In the case
  // before it, 15:59:01 just misses Friday's last bar and 09:29:00 ends ahead of Monday's first.
  const std::vector<Case> cases = {
      {"mon/09:30-09:34", 5 * kMinute, nullptr, nullptr, "a session is shorter than a bar"},
      {"", kMinute, "2024-01-02T09:30:00", "2024-01-02T09:29:59", "the data end before they start"},
      {"mon-fri/09:30-16:00", kMinute, "2024-01-06T00:00:00", "2024-01-07T23:59:59",
       "no bar of the data starts in a session"},
      {"mon-fri/09:30-16:00", kMinute, "2024-01-05T15:59:01", "2024-01-08T09:29:00",
       "no bar of the data starts in a session"},
      {"mon/09:30-09:35", 5 * kMinute, "2024-01-08T09:30:00", "2024-01-08T09:30:00", ""},  // one bar
  };
  for (const Case& c : cases) {
    // Built by hand because Calendar() itself expects that there is no problem.
    ChartCalendar calendar;
    calendar.bar_length = c.bar_length;
    if (*c.sessions != '\0') {
      ASSERT_TRUE(ReadSessions(c.sessions, calendar.sessions)) << c.sessions;
    }
    if (c.data_start != nullptr) calendar.data_start = At(c.data_start);
    if (c.data_end != nullptr) calendar.data_end = At(c.data_end);
    EXPECT_EQ(CalendarProblem(calendar), c.problem) << c.sessions << " " << (c.data_start ? c.data_start : "");
  }
}

TEST(ChartCalendar, ReadsSessionsAndTimesInTheirFormsOnly) {
  struct Session {
    const char* text;
    std::size_t count;
    unsigned days;  // of the first session, bit 0 Monday
    HostDateTime open;
    HostDateTime length;
  };
  // The days wrap around the week: fri-mon is 0x10 + 0x20 + 0x40 + 0x01 = 0x71. A closing at or
  // before the opening counts as the next day's, so 18:00-17:00 lasts 1020 + 1440 - 1080 = 1380
  // minutes.
  const std::vector<Session> sessions = {
      {"mon-fri/09:30-16:00", 1, 0x1f, 570 * kMinute, 390 * kMinute},
      {"sat/00:00-24:00", 1, 0x20, 0, 1440 * kMinute},
      {"sun/00:00-00:00", 1, 0x40, 0, 1440 * kMinute},  // closes on the next day
      {"sun-thu/18:00-17:00", 1, 0x4f, 1080 * kMinute, 1380 * kMinute},
      {"fri-mon/23:59-00:00", 1, 0x71, 1439 * kMinute, kMinute},
      {"mon/09:30-12:00,tue-wed/13:00-16:00", 2, 0x01, 570 * kMinute, 150 * kMinute},
  };
  for (const Session& s : sessions) {
    std::vector<TradingSession> read;
    ASSERT_TRUE(ReadSessions(s.text, read)) << s.text;
    // Must stop the test on a mismatch, since read[0] below needs at least one session.
    ASSERT_EQ(read.size(), s.count) << s.text;
    EXPECT_EQ(read[0].days, s.days) << s.text;
    EXPECT_EQ(read[0].open, s.open) << s.text;
    EXPECT_EQ(read[0].length, s.length) << s.text;
  }
  // 24:00 is accepted as a closing time only: neither an opening at 24:00 nor a closing at 24:01
  // is read. Day names are lower case, hours have two digits, and nothing may follow the last
  // session.
  for (const char* text :
       {"", "mon-fri", "09:30-16:00", "Mon/09:30-16:00", "mon-/09:30-16:00", "mon-fri-sat/09:30-16:00",
        "mon/9:30-16:00", "mon/24:00-01:00", "mon/09:30-24:01", "mon/09:60-16:00", "mon/09:30-16:00,",
        "mon/09:30-16:00 ", "mon/09:30_16:00", "xyz/09:30-16:00"}) {
    std::vector<TradingSession> read;
    EXPECT_FALSE(ReadSessions(text, read)) << text;
  }

  HostDateTime time = 0;
  // 2024 is a leap year, so this day exists, while the same day of 2023 is among the refused texts
  // below. Year 1 is the earliest accepted; year 0 is refused.
  ASSERT_TRUE(ReadChartTime("2024-02-29T23:59:59", time));
  EXPECT_EQ(ClockText(time), "2024-02-29T23:59:59");
  ASSERT_TRUE(ReadChartTime("0001-01-01T00:00:00", time));
  EXPECT_EQ(ClockText(time), "0001-01-01T00:00:00");
  // corvane's forms of a TIME, but for a fraction: a blank for the T, no seconds, the date alone.
  const std::pair<const char*, const char*> forms[] = {
      {"2024-01-02 09:30:15", "2024-01-02T09:30:15"},
      {"2024-01-02T09:30", "2024-01-02T09:30:00"},
      {"2024-01-02 09:30", "2024-01-02T09:30:00"},
      {"2024-01-02", "2024-01-02T00:00:00"},
  };
  // Parts left out read as zero, so a date alone is its midnight.
  for (const auto& [text, shown] : forms) {
    ASSERT_TRUE(ReadChartTime(text, time)) << text;
    EXPECT_EQ(ClockText(time), shown) << text;
  }
  // Each field has a fixed width in digits, so a sign cannot take a digit's place, and the whole
  // text must be used up. Unlike a session's closing, 24:00 is no time of day here.
  for (const char* text :
       {"", "2024-01-02T", "2024-01-02T09", "2024-01-02T9:30", "2024-01-02T09:30:0", "2024-01-02x09:30",
        "2024-01-02T09-30", "2024-01-02T09:30-15", "2023-02-29T00:00:00", "2023-02-29", "0000-01-01T00:00:00",
        "0000-01-01", "2024-01-02T24:00:00", "2024-01-02T09:60", "2024-1-02T09:30:00", "+024-01-02T09:30:00",
        "2024-01-02T09:30:00Z", "2024-01-02T09:30:00.5", "2024/01/02"}) {
    EXPECT_FALSE(ReadChartTime(text, time)) << text;
  }
}

}  // namespace
