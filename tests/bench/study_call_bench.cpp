// The study's regular call in its steady state and HandleCommand, each beside a floor loop of
// the least work it has to do, with heap allocations counted per call.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_input.h"
#include "platform/system_lock.h"
#include "server/handle_command.h"
#include "shared/date_time.h"
#include "shared/shared_state.h"
#include "substitute/substitute_host.h"
#include "study/exports.h"
#include "protocol/status_text.h"
#include "study/replay_sync.h"
#include "support/failing_allocator.h"
#include "support/test_ports.h"

namespace {

const std::int32_t kBenchPort = test_ports::Port(test_ports::kStudyCallBench);
constexpr double kStudyCallRatioGoal = 1.5;
constexpr char kGotoRequest[] = "goto 2024-01-05T10:30:00";

// Host operations that cost next to nothing, as the platform's do: the substitute host's own
// log every call, and that would be measured instead of the study.
std::int32_t replay_armed_slot = 0;
HostDateTime last_replay_time_slot = 0;
std::int32_t& PersistentInt(std::int32_t) { return replay_armed_slot; }
HostDateTime& PersistentTime(std::int32_t) { return last_replay_time_slot; }
std::int32_t PausedReplay(std::int32_t) { return kReplayPaused; }
std::int32_t IgnoredReplayRequest(std::int32_t) { return 1; }
std::int32_t IgnoredLaunch(const ReplayLaunchRequest&) { return 1; }

// A chart whose paused replay the study follows: no target waits, the chart clock is set.
std::unique_ptr<SimChart> FollowedChart() {
  auto chart = MakeChart(7);
  CallStudy(*chart, scsf_CorvaneLink, CallKind::kDefaults);
  StudyHostRecord& record = chart->record;
  SetInputInt32(InputAt(record, 0), kBenchPort);
  record.get_persistent_int = PersistentInt;
  record.get_persistent_time = PersistentTime;
  record.replay_state = PausedReplay;
  record.pause_replay = IgnoredReplayRequest;
  record.stop_replay = IgnoredReplayRequest;
  record.launch_replay = IgnoredLaunch;
  record.chart_clock = ComposeDateTime(2024, 1, 5, 10, 30, 0, 0);
  record.defaults_pass = 0;
  record.final_call = 0;
  return chart;
}

void ClearPendingTarget() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  shared_state.pending_target.clear();
}

void CountAllocations(benchmark::State& state, std::int64_t before) {
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(TotalAllocations() - before), benchmark::Counter::kAvgIterations);
}

// The first call starts the server (it then waits for a client and allocates nothing); every
// later one is the steady state: follow the paused replay and publish its position.
void BM_RegularStudyCall(benchmark::State& state) {
  ClearPendingTarget();
  const std::unique_ptr<SimChart> chart = FollowedChart();
  scsf_CorvaneLink(&chart->record);
  const std::int64_t before = TotalAllocations();
  for (auto _ : state) scsf_CorvaneLink(&chart->record);
  CountAllocations(state, before);
  chart->record.final_call = 1;
  scsf_CorvaneLink(&chart->record);
}

// What any regular call must do at least: take a lock, format the position into the status
// buffer, and copy it into a string that keeps its room.
void BM_FloorLockFormatAssign(benchmark::State& state) {
  SystemLock lock;
  std::string line;
  line.reserve(kStatusTextCapacity);
  DateTimeFields fields{2024, 1, 5, 10, 30, 0};
  const std::int64_t before = TotalAllocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fields);
    const StatusText text = PositionStatus(fields);
    const std::lock_guard<SystemLock> guard(lock);
    line.assign(text.text);
    benchmark::DoNotOptimize(line.data());
  }
  CountAllocations(state, before);
}

void PublishPosition() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  shared_state.status_line = "time=2024-01-05T10:30:00 replay=on";
}

void BM_HandleStatus(benchmark::State& state) {
  PublishPosition();
  const std::int64_t before = TotalAllocations();
  for (auto _ : state) benchmark::DoNotOptimize(HandleCommand("status"));
  CountAllocations(state, before);
}

// The reply to "status" built under the lock, without any dispatch.
void BM_FloorStatusReply(benchmark::State& state) {
  PublishPosition();
  const std::int64_t before = TotalAllocations();
  for (auto _ : state) {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    benchmark::DoNotOptimize("ok " + shared_state.status_line);
  }
  CountAllocations(state, before);
}

void BM_HandleGoto(benchmark::State& state) {
  const std::int64_t before = TotalAllocations();
  for (auto _ : state) benchmark::DoNotOptimize(HandleCommand(kGotoRequest));
  CountAllocations(state, before);
  ClearPendingTarget();  // the study's benchmark must find no target
}

// The target stored under the lock and the fixed reply, without any dispatch.
void BM_FloorGotoReply(benchmark::State& state) {
  const std::string_view argument = std::string_view(kGotoRequest).substr(5);
  const std::int64_t before = TotalAllocations();
  for (auto _ : state) {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    shared_state.pending_target.assign(argument);
    benchmark::DoNotOptimize(std::string("ok"));
  }
  CountAllocations(state, before);
  ClearPendingTarget();
}

BENCHMARK(BM_RegularStudyCall);
BENCHMARK(BM_FloorLockFormatAssign);
BENCHMARK(BM_HandleStatus);
BENCHMARK(BM_FloorStatusReply);
BENCHMARK(BM_HandleGoto);
BENCHMARK(BM_FloorGotoReply);

struct Figures {
  double nanoseconds = 0;
  double allocations = 0;
};

// Keeps every benchmark's median time and mean allocations (0 only if no repetition
// allocated), for the comparison printed at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  ComparingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate) continue;
      Figures& figures = figures_[run.run_name.function_name];
      if (run.aggregate_name == "median") figures.nanoseconds = run.GetAdjustedRealTime();
      const auto allocations = run.counters.find("allocs/call");
      if (run.aggregate_name == "mean" && allocations != run.counters.end()) {
        figures.allocations = allocations->second.value;
      }
    }
  }

  // Prints each measured figure beside its floor, with the goals and whether they are met.
  void PrintComparison() {
    std::printf("\nmedian time of the repetitions and mean allocations, each beside its floor\n");
    const Figures call = figures_["BM_RegularStudyCall"];
    const Figures floor = figures_["BM_FloorLockFormatAssign"];
    const double ratio = call.nanoseconds / floor.nanoseconds;
    std::printf("  regular study call      %7.1f ns  %.2f allocs/call   floor %7.1f ns   ratio %.2fx\n",
                call.nanoseconds, call.allocations, floor.nanoseconds, ratio);
    std::printf("    goal 0 allocs/call: %s; goal ratio <= %.1fx: %s\n", Verdict(call.allocations == 0),
                kStudyCallRatioGoal, Verdict(ratio <= kStudyCallRatioGoal));
    PrintPair("HandleCommand(\"status\")", "BM_HandleStatus", "BM_FloorStatusReply");
    PrintPair("HandleCommand(\"goto\")", "BM_HandleGoto", "BM_FloorGotoReply");
  }

 private:
  static const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

  void PrintPair(const char* label, const char* measured, const char* floor_name) {
    const Figures figures = figures_[measured];
    const Figures floor = figures_[floor_name];
    std::printf("  %-23s %7.1f ns  %.2f allocs/call   floor %7.1f ns   ratio %.2fx\n", label, figures.nanoseconds,
                figures.allocations, floor.nanoseconds, figures.nanoseconds / floor.nanoseconds);
  }

  std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions in random order, so that drift of the machine hits a figure and its floor alike.
  std::vector<char*> arguments(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.begin() + 1, {repetitions.data(), interleaving.data(), aggregates.data()});
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  ComparingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintComparison();
  benchmark::Shutdown();
  return 0;
}
