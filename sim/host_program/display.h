#pragma once

#include <string>
#include <vector>

#include "host_program/calendar.h"
#include "substitute/substitute_host.h"

// "2024-01-05T10:30:00" for a host date-time, exactly as the study shows the position.
std::string ClockText(HostDateTime time);

// The calendar as read back from the options, e.g. "sessions mon-fri/09:30-16:00; data from
// 2024-01-02T09:30:00", so a mistyped one shows before any goto; "" for the default calendar.
std::string DescribeCalendar(const ChartCalendar& calendar);

// One chart's replay state and clock, e.g. "chart 1: paused 2024-01-05T10:30:00".
std::string DescribeChart(const SimChart& chart);

// Every chart's description, joined.
std::string DescribeCharts(const std::vector<const SimChart*>& charts);

// Where the running description goes: redrawn in place on a terminal, or as plain lines.
struct StatusDisplay {
  bool in_place = false;
  std::string shown;              // the text last written
  std::string latest;             // the text last handed to ShowStatus
  double next_write_seconds = 0;  // writes are spaced, so a clock that moves fast stays readable
};

StatusDisplay MakeStatusDisplay(bool in_place);

// Writes `text` if it differs from what is shown and the spacing allows; otherwise keeps it for
// a later call.
void ShowStatus(StatusDisplay& display, const std::string& text, double now_seconds);

// A line of its own between the status lines; on a terminal the status is drawn again below it.
void ShowNote(StatusDisplay& display, const std::string& line);

// Writes the text still waiting and, on a terminal, ends the line, so other output can follow.
void EndStatus(StatusDisplay& display);
