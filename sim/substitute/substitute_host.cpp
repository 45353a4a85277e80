/*
 * Plays the host's side of a study call: it fills a record with function pointers, runs the study
 * on it, then applies what the study asked for. The operations find their chart through
 * current_chart, which ActiveChart sets for the length of a call and then restores, so calls can
 * nest. Pause, stop and launch only leave requests in the chart's replay, which AdvanceReplay
 * turns into a new state once the study has returned.
 */
#include "substitute/substitute_host.h"

#include "host/host_input.h"
#include "platform/process_heap.h"

namespace {

// Host operations receive no record, so the host knows whose call is running.
SimChart* current_chart = nullptr;

constexpr char kDefaultName[] = "(study)";
constexpr char kDefaultDescription[] = "";
constexpr char kDefaultInputName[] = "(input)";

constexpr int kAllocatedInputs = 3;

// Reads current_chart unchecked, so an ActiveChart must be alive whenever an operation runs.
void Log(const char* name, std::int32_t argument) {
  if (!current_chart->record_operations) return;
  current_chart->operations.push_back(std::string(name) + "(" + std::to_string(argument) + ")");
}

// A key's first use inserts 0; std::map keeps the returned reference valid while other keys are
// added.
std::int32_t& GetPersistentInt(std::int32_t key) {
  Log("get_persistent_int", key);
  return current_chart->persistent_ints[key];
}

HostDateTime& GetPersistentTime(std::int32_t key) {
  Log("get_persistent_time", key);
  return current_chart->persistent_times[key];
}

std::int32_t ReplayState(std::int32_t chart_number) {
  Log("replay_state", chart_number);
  return current_chart->replay.state;
}

std::int32_t PauseReplay(std::int32_t chart_number) {
  Log("pause_replay", chart_number);
  current_chart->replay.pause_requested = true;
  return 1;
}

std::int32_t StopReplay(std::int32_t chart_number) {
  Log("stop_replay", chart_number);
  SimChart& chart = *current_chart;
  // A stop already counting down keeps its count, so a study that repeats the request on each call
  // does not postpone it.
  if (chart.replay.stop_countdown < 0) {
    chart.replay.stop_countdown = chart.behaviour.stop_delay_calls;
  }
  if (chart.during_stop_replay) chart.during_stop_replay();
  return 1;
}

std::int32_t LaunchReplay(const ReplayLaunchRequest& request) {
  Log("launch_replay", request.chart_number);
  SimChart& chart = *current_chart;
  if (chart.record_operations) chart.launches.push_back(request);
  ++chart.launches_asked;
  // Unlike a stop, a repeated launch restarts the countdown and replaces the start time.
  if (chart.behaviour.carries_out_launches) {
    chart.replay.launch_countdown = chart.behaviour.launch_delay_calls;
    chart.replay.launch_time = request.start_time;
  }
  return 1;
}

void PrepareInput(HostInput& input) {
  input.name.default_text = kDefaultInputName;
  // owned stays 0 here, which keeps ReleaseOwnedText from passing the literal to the heap.
  input.name.text = const_cast<char*>(kDefaultInputName);
}

void MakeInputs(SimChart& chart, int count) {
  chart.inputs.assign(static_cast<std::size_t>(count), HostInput{});
  for (HostInput& input : chart.inputs) PrepareInput(input);
  // The record points into the vector's storage, so elements and count must be set again whenever
  // the vector is refilled.
  chart.record.inputs.elements = chart.inputs.data();
  chart.record.inputs.count = count;
}

std::int32_t AllocateInputs(std::int32_t argument) {
  Log("allocate", argument);
  MakeInputs(*current_chart, kAllocatedInputs);
  return 1;
}

void ReleaseOwnedText(HostString& string) {
  if (string.owned != 0) ReleaseToProcessHeap(string.text);
  string.text = const_cast<char*>(string.default_text);
  // With owned cleared, a second release frees nothing.
  string.owned = 0;
}

void SetDefaultText(HostString& string, const char* text) {
  string.default_text = text;
  string.text = const_cast<char*>(text);
}

}  // namespace

SimChart::~SimChart() {
  ReleaseOwnedText(record.display_name);
  ReleaseOwnedText(record.description_text);
  ReleaseOwnedText(record.inputs.fallback.name);
  for (HostInput& input : inputs) ReleaseOwnedText(input.name);
}

std::unique_ptr<SimChart> MakeChart(std::int32_t chart_id, InputSetup input_setup) {
  auto chart = std::make_unique<SimChart>();
  StudyHostRecord& record = chart->record;
  record.chart_id = chart_id;
  SetDefaultText(record.display_name, kDefaultName);
  SetDefaultText(record.description_text, kDefaultDescription);
  PrepareInput(record.inputs.fallback);
  record.inputs.allocate_arg = 1;
  record.get_persistent_int = GetPersistentInt;
  record.get_persistent_time = GetPersistentTime;
  record.replay_state = ReplayState;
  record.pause_replay = PauseReplay;
  record.stop_replay = StopReplay;
  record.launch_replay = LaunchReplay;
  // The record starts zeroed, so elements and allocate stay null unless a case sets them.
  switch (input_setup) {
    case InputSetup::kArray: MakeInputs(*chart, 1); break;
    case InputSetup::kAllocateOnDemand: record.inputs.allocate = AllocateInputs; break;
    case InputSetup::kNone: break;
    case InputSetup::kEmptyArray: MakeInputs(*chart, 0); break;
  }
  return chart;
}

ActiveChart::ActiveChart(SimChart& chart) : previous_(current_chart) { current_chart = &chart; }

ActiveChart::~ActiveChart() { current_chart = previous_; }

void CallStudy(SimChart& chart, StudyFunction study, CallKind kind) {
  chart.record.defaults_pass = kind == CallKind::kDefaults || kind == CallKind::kDefaultsAndFinal;
  chart.record.final_call = kind == CallKind::kFinal || kind == CallKind::kDefaultsAndFinal;
  {
    const ActiveChart active(chart);
    study(&chart.record);
  }
  AdvanceReplay(chart);
}

// The clock steps before a launch is applied, so the first call after a launch sees exactly
// launch_time. Stop comes before launch, so when both fall due together the chart ends up running.
// A countdown acts at 0 and then drops to -1, which means idle: a delay of 2 goes 2, 1, 0 over
// three passes, so two further calls still see the old state.
void AdvanceReplay(SimChart& chart) {
  ChartReplay& replay = chart.replay;
  if (replay.state == kReplayRunning) chart.record.chart_clock += chart.behaviour.clock_step;
  if (replay.pause_requested && replay.state == kReplayRunning) replay.state = kReplayPaused;
  // Cleared even when nothing was running, so a pause never carries over to a later replay.
  replay.pause_requested = false;
  if (replay.stop_countdown == 0) replay.state = kNoReplay;
  if (replay.stop_countdown >= 0) --replay.stop_countdown;
  if (replay.launch_countdown == 0) {
    replay.state = kReplayRunning;
    chart.record.chart_clock = replay.launch_time;
  }
  if (replay.launch_countdown >= 0) --replay.launch_countdown;
}

// Takes effect at once and leaves pending countdowns alone, so an earlier stop request can still
// end this replay.
void StartReplayByHand(SimChart& chart, HostDateTime start_time) {
  chart.replay.state = kReplayRunning;
  chart.record.chart_clock = start_time;
}

std::string ShownText(const HostString& string) { return string.text != nullptr ? string.text : ""; }
