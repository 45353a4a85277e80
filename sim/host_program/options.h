#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_program/calendar.h"
#include "protocol/wire_words.h"

struct HostOptions {
  std::string library;  // empty: the library file beside the program
  int charts = 1;
  double rate_hz = 100;
  std::int32_t bar_seconds = 60;
  double speed = 1;
  int launch_delay_calls = 0;
  double duration_seconds = 0;   // 0: until Ctrl-C
  double add_again_seconds = 0;  // 0: never
  // Removes and adds the study again this often, from add_again_seconds on; 0: once at most.
  double add_again_every_seconds = 0;
  // Removes and adds the study again once, this long after its first replay launch; 0: never.
  double add_again_after_launch_seconds = 0;
  std::int32_t port = kDefaultPort;
  std::vector<TradingSession> sessions;  // none: every bar exists
  std::optional<HostDateTime> data_start;
  std::optional<HostDateTime> data_end;
};

enum class HostOptionsOutcome { kRun, kHelp, kError };

// Reads the options after the program name; on kError, `error` says which option is wrong.
HostOptionsOutcome ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                                    std::string& error);

// The calendar of every chart: its bars, sessions and data.
ChartCalendar CalendarOf(const HostOptions& options);

// The text of --help.
std::string HostUsage();
