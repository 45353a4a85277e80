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
  display.shown = text;
}

}  // namespace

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
  if (text == display.shown || now_seconds < display.next_write_seconds) return;
  Write(display, text);
  display.next_write_seconds = now_seconds + (display.in_place ? kInPlaceSpacingSeconds : kLineSpacingSeconds);
}

void ShowNote(StatusDisplay& display, const std::string& line) {
  if (display.in_place && !display.shown.empty()) std::printf("\n");
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (display.in_place) display.shown.clear();
}

void EndStatus(StatusDisplay& display) {
  if (display.latest != display.shown) Write(display, display.latest);
  if (display.in_place && !display.shown.empty()) {
    std::printf("\n");
    std::fflush(stdout);
  }
}
