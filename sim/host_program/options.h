#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/wire_words.h"

struct HostOptions {
  std::string library;  // empty: the library file beside the program
  int charts = 1;
  double rate_hz = 100;
  std::int32_t bar_seconds = 60;
  double speed = 1;
  int launch_delay_calls = 0;
  double duration_seconds = 0;  // 0: until Ctrl-C
  std::int32_t port = kDefaultPort;
};

enum class HostOptionsOutcome { kRun, kHelp, kError };

// Reads the options after the program name; on kError, `error` says which option is wrong.
HostOptionsOutcome ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                                    std::string& error);

// The text of --help.
std::string HostUsage();
