#pragma once

// Every port a C++ test or benchmark serves on: CORVANE_TEST_PORT_BASE from the environment, else
// the build's default (CORVANE_TEST_PORT_DEFAULT_BASE, which each configure preset sets), plus the
// offset below. A base of its own for each build folder lets two suites run at the same moment;
// one from the environment wins, for a second worktree's suites. The presets' bases keep every
// port under both Linux's (32768 and up) and Windows' (49152 and up) ephemeral ranges, where a
// client connection of another test could hold one, and away from 8767, the study's own default.
// Offsets here are below 500; the Python tests' (tests/system/ports.py) are 500 to 999.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace test_ports {

inline constexpr std::int32_t kDefaultBase = CORVANE_TEST_PORT_DEFAULT_BASE;
inline constexpr std::int32_t kOffsets = 1000;

inline constexpr std::int32_t kServerProtocol = 10;
inline constexpr std::int32_t kLifecycle = 20;  // and the next
inline constexpr std::int32_t kMoveWait = 30;
inline constexpr std::int32_t kConcurrency = 40;
inline constexpr std::int32_t kBacklog = 50;
inline constexpr std::int32_t kConnectionAllocation = 60;
inline constexpr std::int32_t kEveryAllocation = 70;
inline constexpr std::int32_t kLibrary = 80;          // and the next
inline constexpr std::int32_t kEndToEnd = 90;         // and the next
inline constexpr std::int32_t kLeavingClients = 100;  // and the next
inline constexpr std::int32_t kProgress = 110;
inline constexpr std::int32_t kDeclaration = 120;
inline constexpr std::int32_t kLineClient = 130;    // and the next five
inline constexpr std::int32_t kServerCloses = 140;  // and the next nine
inline constexpr std::int32_t kHandover = 150;
inline constexpr std::int32_t kLongLine = 200;
inline constexpr std::int32_t kStorm = 210;
inline constexpr std::int32_t kRestart = 220;
inline constexpr std::int32_t kDeparture = 230;
inline constexpr std::int32_t kStress = 240;
inline constexpr std::int32_t kDescriptorShortage = 250;
inline constexpr std::int32_t kResource = 260;
inline constexpr std::int32_t kHeldServerThread = 270;
inline constexpr std::int32_t kInfo = 280;
inline constexpr std::int32_t kTakenPort = 290;  // and the next
inline constexpr std::int32_t kSignals = 300;
inline constexpr std::int32_t kStudyReset = 310;
inline constexpr std::int32_t kConsole = 320;
inline constexpr std::int32_t kWireBench = 400;  // and the next four
inline constexpr std::int32_t kStudyCallBench = 410;

// The base, read once; a value that leaves no room for every offset ends the program, since a
// test on a wrong port would only time out.
inline std::int32_t Base() {
  static const std::int32_t base = [] {
    const char* text = std::getenv("CORVANE_TEST_PORT_BASE");
    if (text == nullptr || *text == '\0') return kDefaultBase;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1024 || value > 65535 - kOffsets) {
      std::fprintf(stderr, "bad value for CORVANE_TEST_PORT_BASE: '%s' (a port base is 1024 to %d)\n", text,
                   65535 - kOffsets);
      std::exit(2);
    }
    return static_cast<std::int32_t>(value);
  }();
  return base;
}

inline std::int32_t Port(std::int32_t offset) { return Base() + offset; }

}  // namespace test_ports
