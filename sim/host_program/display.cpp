/*
 * Words calendars and charts as text and keeps a running status on stdout. ShowStatus records each
 * text in `latest` but writes it only when it is new and due, so `shown` can lag behind. EndStatus
 * writes what was held back, so it belongs after the last ShowStatus. Notes go out at once,
 * whatever the spacing.
 */
#include "host_program/display.h"

#include <algorithm>
#include <cstdio>

#include "protocol/status_text.h"
#include "shared/date_time.h"

namespace {

constexpr double kInPlaceSpacingSeconds = 0.1;
constexpr double kLineSpacingSeconds = 1.0;
// A redrawn line must not wrap: "\r" only returns to the start of the last row.
constexpr std::size_t kTerminalColumns = 79;

void Write(StatusDisplay& display, const std::string& text) {
  if (display.in_place) {
    std::string line = text.substr(0, kTerminalColumns);
    const std::size_t width = std::min(display.shown.size(), kTerminalColumns);
    if (line.size() < width) line.append(width - line.size(), ' ');  // covers a longer previous line
    std::printf("\r%s", line.c_str());
  } else {
    std::printf("%s\n", text.c_str());
  }
  std::fflush(stdout);
  // Keeps the whole text, not the cut line, because ShowStatus compares it with whole texts; the
  // width above is therefore capped again.
  display.shown = text;
}

constexpr const char* kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr int kDaysPerWeek = 7;
constexpr HostDateTime kMinute = 60'000'000;

// `day` may run past 6, since DaysText counts on through the week's end; it must not be negative.
bool OpensOn(std::uint8_t days, int day) { return ((days >> (day % kDaysPerWeek)) & 1) != 0; }

// "mon-fri", "sun-thu", "mon,wed": runs of days, each from a day after one the session skips.
std::string DaysText(std::uint8_t days) {
  // Starts after a closed day so that a run over Sunday stays in one piece. For Sunday to
  // Thursday, start stops at 5 (Friday is closed), and the run goes from 6 to 10, which reads
  // "sun-thu". Reaching 7 means that no day is closed.
  int start = 0;
  while (start < kDaysPerWeek && OpensOn(days, start + kDaysPerWeek - 1)) ++start;
  if (start == kDaysPerWeek) return "mon-sun";
  std::string text;
  for (int day = start; day < start + kDaysPerWeek;) {
    if (!OpensOn(days, day)) {
      ++day;
      continue;
    }
    int last = day;
    while (last + 1 < start + kDaysPerWeek && OpensOn(days, last + 1)) ++last;
    if (!text.empty()) text += ",";
    text += kDayNames[day % kDaysPerWeek];
    if (last > day) text += std::string("-") + kDayNames[last % kDaysPerWeek];
    day = last + 1;
  }
  return text;
}

// "09:30"; a close at the end of the day is "24:00".
std::string TimeOfDayText(HostDateTime time_of_day) {
  const auto minutes = static_cast<int>(time_of_day / kMinute);  // [0, 1440]
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
  return text;
}

}  // namespace

std::string DescribeCalendar(const ChartCalendar& calendar) {
  std::string text;
  for (const TradingSession& session : calendar.sessions) {
    text += text.empty() ? "sessions " : ",";
    const HostDateTime close = session.open + session.length;
    // Only a close past midnight wraps: 18:00 plus 23 hours is 41:00 and shows as 17:00, while
    // exactly one day stays 24:00.
    const HostDateTime shown_close = close > kMicrosecondsPerDay ? close - kMicrosecondsPerDay : close;
    text += DaysText(session.days) + "/" + TimeOfDayText(session.open) + "-" + TimeOfDayText(shown_close);
  }
  if (calendar.data_start || calendar.data_end) {
    if (!text.empty()) text += "; ";
    text += "data";
    if (calendar.data_start) text += " from " + ClockText(*calendar.data_start);
    if (calendar.data_end) text += " to " + ClockText(*calendar.data_end);
  }
  return text;
}

std::string ClockText(HostDateTime time) { return PositionText(PositionFields(time)); }

std::string DescribeChart(const SimChart& chart) {
  const std::string name = "chart " + std::to_string(chart.record.chart_id) + ": ";
  const HostDateTime clock = chart.record.chart_clock;
  switch (chart.replay.state) {
    case kNoReplay: return name + "no replay" + (clock == 0 ? "" : " (clock " + ClockText(clock) + ")");
    case kReplayRunning: return name + "running " + ClockText(clock);
    default: return name + "paused " + ClockText(clock);
  }
}

std::string DescribeCharts(const std::vector<const SimChart*>& charts) {
  std::string text;
  for (const SimChart* chart : charts) {
    if (!text.empty()) text += " | ";
    text += DescribeChart(*chart);
  }
  return text;
}

StatusDisplay MakeStatusDisplay(bool in_place) {
  StatusDisplay display;
  display.in_place = in_place;
  return display;
}

void ShowStatus(StatusDisplay& display, const std::string& text, double now_seconds) {
  display.latest = text;
  // A text that comes too early is not queued: a later call or EndStatus has to bring it out, and
  // a newer text replaces it.
  if (text == display.shown || now_seconds < display.next_write_seconds) return;
  Write(display, text);
  display.next_write_seconds = now_seconds + (display.in_place ? kInPlaceSpacingSeconds : kLineSpacingSeconds);
}

void ShowNote(StatusDisplay& display, const std::string& line) {
  if (display.in_place && !display.shown.empty()) std::printf("\n");
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  // The note has left the status on a row above, so forgetting it lets the next ShowStatus draw
  // even an unchanged text again. Plain lines keep `shown`, which avoids printing the same line
  // twice.
  if (display.in_place) display.shown.clear();
}

void EndStatus(StatusDisplay& display) {
  if (display.latest != display.shown) Write(display, display.latest);
  if (display.in_place && !display.shown.empty()) {
    std::printf("\n");
    std::fflush(stdout);
  }
}
