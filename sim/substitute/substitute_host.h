#pragma once

// A stand-in for the charting platform: one study record per simulated chart, laid out by the
// host's offsets, with per-instance persistent slots, a log of every host operation (for the
// tests that read it), and a chart replay that acts on stop, launch and pause between calls, as
// the platform does.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/study_host_record.h"

using StudyFunction = void (*)(StudyHostRecord* record);

enum class InputSetup {
  kArray,             // the host has made a one-element input array
  kAllocateOnDemand,  // no array until the study asks; the allocation makes three elements
  kNone,              // no array and no allocation: the fallback element stands in
  kEmptyArray,        // an array whose count is 0
};

// How the chart's replay answers the study. Delays count the calls that still see the old state
// after the call that asked.
struct ReplayBehaviour {
  int launch_delay_calls = 0;
  int stop_delay_calls = 0;
  bool carries_out_launches = true;
  HostDateTime clock_step = 0;  // how far the chart clock moves between calls while running
};

struct ChartReplay {
  std::int32_t state = kNoReplay;  // a ReplayStateCode
  int stop_countdown = -1;         // calls until a requested stop takes effect; -1 none
  int launch_countdown = -1;       // calls until a requested launch runs; -1 none
  HostDateTime launch_time = 0;
  bool pause_requested = false;
};

struct SimChart {
  StudyHostRecord record{};
  std::vector<HostInput> inputs;
  std::map<std::int32_t, std::int32_t> persistent_ints;
  std::map<std::int32_t, HostDateTime> persistent_times;
  ReplayBehaviour behaviour;
  ChartReplay replay;
  // Off for a chart that is called for hours and whose log nobody reads: the log only grows.
  bool record_operations = true;
  std::vector<std::string> operations;  // e.g. "get_persistent_int(1)", "stop_replay(7)"
  std::vector<ReplayLaunchRequest> launches;
  int launches_asked = 0;  // counted whether or not operations are recorded
  std::function<void()> during_stop_replay;  // runs inside stop_replay, while the study waits on it

  SimChart() = default;
  SimChart(const SimChart&) = delete;
  SimChart& operator=(const SimChart&) = delete;
  ~SimChart();
};

// A chart whose record holds chart_id, the host operations and the given input setup. The
// default texts of its strings are the host's own.
std::unique_ptr<SimChart> MakeChart(std::int32_t chart_id, InputSetup input_setup = InputSetup::kArray);

// Makes `chart` the one whose call is running while it lives, as CallStudy does, for code that
// reaches the host operations outside a call of the study.
class ActiveChart {
 public:
  explicit ActiveChart(SimChart& chart);
  ~ActiveChart();
  ActiveChart(const ActiveChart&) = delete;
  ActiveChart& operator=(const ActiveChart&) = delete;

 private:
  SimChart* previous_;
};

enum class CallKind { kDefaults, kRegular, kFinal, kDefaultsAndFinal };

// One call of the study on the chart's record, then the host's work between calls.
void CallStudy(SimChart& chart, StudyFunction study, CallKind kind);

// The platform's work between two calls: a pause, stop or launch the study asked for takes
// effect (after its delay), and a running replay's clock advances.
void AdvanceReplay(SimChart& chart);

// The user starts a replay by hand.
void StartReplayByHand(SimChart& chart, HostDateTime start_time);

// The text a host string shows, or "" for null.
std::string ShownText(const HostString& string);
