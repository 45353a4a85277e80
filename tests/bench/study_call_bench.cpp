// The study's regular call in its steady state and HandleCommand, each beside a floor loop of
// the least work it has to do, with heap allocations counted per call. The same program runs
// natively and under Wine: a small timing loop of its own, since the Windows build has no
// benchmark library.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_input.h"
#include "platform/monotonic_clock.h"
#include "platform/system_lock.h"
#include "protocol/status_text.h"
#include "server/handle_command.h"
#include "shared/date_time.h"
#include "shared/shared_state.h"
#include "study/exports.h"
#include "study/replay_sync.h"
#include "substitute/substitute_host.h"
#include "support/failing_allocator.h"
#include "support/test_ports.h"

namespace {

const std::int32_t kBenchPort = test_ports::Port(test_ports::kStudyCallBench);
constexpr double kStudyCallRatioGoal = 1.25;
constexpr char kGotoRequest[] = "goto 2024-01-05T10:30:00";
// Each benchmark runs this many times, all of them in one random order, so that drift of the
// machine hits a figure and its floor alike; each run lasts about kRunNanoseconds.
constexpr int kRepetitions = 9;
constexpr std::int64_t kRunNanoseconds = 100'000'000;

// The compiler must assume the value is read, or written, here: a loop whose result is never
// used could otherwise be dropped or folded.
template <typename T>
void KeepRead(const T& value) {
  __asm__ __volatile__("" : : "r"(&value) : "memory");
}
template <typename T>
void MakeOpaque(T& value) {
  __asm__ __volatile__("" : "+m"(value) : : "memory");
}

// How long `calls` calls took and what they allocated on this thread; set-up and tear-down
// around the loop count for neither.
struct Run {
  std::int64_t nanoseconds = 0;
  std::int64_t allocations = 0;
};

class Timed {
 public:
  Timed() : allocations_(AllocationsOnThisThread()), start_(MonotonicClock::now()) {}
  Run End() const {
    const auto elapsed = MonotonicClock::now() - start_;
    return Run{elapsed.count(), AllocationsOnThisThread() - allocations_};
  }

 private:
  std::int64_t allocations_;
  MonotonicClock::time_point start_;
};

using Body = Run (*)(std::int64_t calls);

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

// The first call starts the server (it then waits for a client); every later one is the steady
// state: follow the paused replay and publish its position.
Run RegularStudyCall(std::int64_t calls) {
  ClearPendingTarget();
  const std::unique_ptr<SimChart> chart = FollowedChart();
  scsf_CorvaneLink(&chart->record);
  const Timed timed;
  for (std::int64_t i = 0; i < calls; ++i) scsf_CorvaneLink(&chart->record);
  const Run run = timed.End();
  chart->record.final_call = 1;
  scsf_CorvaneLink(&chart->record);
  return run;
}

// What any regular call must do at least: take a lock, format the position into the status
// buffer, and copy it into a string that keeps its room.
Run FloorLockFormatAssign(std::int64_t calls) {
  SystemLock lock;
  std::string line;
  line.reserve(kStatusTextCapacity);
  DateTimeFields fields{2024, 1, 5, 10, 30, 0};
  const Timed timed;
  for (std::int64_t i = 0; i < calls; ++i) {
    MakeOpaque(fields);
    const StatusText text = PositionStatus(fields);
    const std::lock_guard<SystemLock> guard(lock);
    line.assign(text.text);
    KeepRead(line);
  }
  return timed.End();
}

void PublishPosition() {
  const std::lock_guard<SystemLock> lock(shared_state.state_lock);
  shared_state.status_line = "time=2024-01-05T10:30:00 replay=on";
}

Run HandleStatus(std::int64_t calls) {
  PublishPosition();
  const Timed timed;
  for (std::int64_t i = 0; i < calls; ++i) KeepRead(HandleCommand("status"));
  return timed.End();
}

// The reply to "status" built under the lock, without any dispatch.
Run FloorStatusReply(std::int64_t calls) {
  PublishPosition();
  const Timed timed;
  for (std::int64_t i = 0; i < calls; ++i) {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    KeepRead("ok " + shared_state.status_line);
  }
  return timed.End();
}

Run HandleGoto(std::int64_t calls) {
  const Timed timed;
  for (std::int64_t i = 0; i < calls; ++i) KeepRead(HandleCommand(kGotoRequest));
  const Run run = timed.End();
  ClearPendingTarget();  // the study's benchmark must find no target
  return run;
}

// The target stored under the lock and the fixed reply, without any dispatch.
Run FloorGotoReply(std::int64_t calls) {
  const std::string_view argument = std::string_view(kGotoRequest).substr(5);
  const Timed timed;
  for (std::int64_t i = 0; i < calls; ++i) {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    shared_state.pending_target.assign(argument);
    KeepRead(std::string("ok"));
  }
  const Run run = timed.End();
  ClearPendingTarget();
  return run;
}

struct Benchmark {
  Benchmark(const char* label_text, Body measured) : label(label_text), body(measured) {}
  const char* label;
  Body body;
  std::int64_t calls = 0;  // a run's, set so that one lasts about kRunNanoseconds
  std::vector<double> nanoseconds_per_call;
  std::int64_t allocations = 0;  // over every run
  std::int64_t calls_made = 0;
};

// Calls enough that a run lasts about kRunNanoseconds, found by doubling from a short run.
std::int64_t CallsPerRun(Body body) {
  std::int64_t calls = 1000;
  for (;;) {
    const Run run = body(calls);
    if (run.nanoseconds >= kRunNanoseconds / 10 || calls >= (std::int64_t{1} << 40)) {
      return std::max<std::int64_t>(1, calls * kRunNanoseconds / std::max<std::int64_t>(run.nanoseconds, 1));
    }
    calls *= 2;
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void PrintPair(const Benchmark& measured, const Benchmark& floor) {
  const double per_call = Median(measured.nanoseconds_per_call);
  const double floor_per_call = Median(floor.nanoseconds_per_call);
  std::printf("  %-23s %7.1f ns  %.2f allocs/call   floor %7.1f ns   ratio %.2fx\n", measured.label, per_call,
              static_cast<double>(measured.allocations) / static_cast<double>(measured.calls_made), floor_per_call,
              per_call / floor_per_call);
}

}  // namespace

int main() {
  std::vector<Benchmark> benchmarks = {
      {"regular study call", RegularStudyCall},          {"floor: lock, format, assign", FloorLockFormatAssign},
      {"HandleCommand(\"status\")", HandleStatus},       {"floor: status reply", FloorStatusReply},
      {"HandleCommand(\"goto\")", HandleGoto},           {"floor: goto reply", FloorGotoReply},
  };
  for (Benchmark& benchmark : benchmarks) benchmark.calls = CallsPerRun(benchmark.body);

  std::vector<std::size_t> order;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    for (std::size_t i = 0; i < benchmarks.size(); ++i) order.push_back(i);
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
  for (const std::size_t i : order) {
    Benchmark& benchmark = benchmarks[i];
    const Run run = benchmark.body(benchmark.calls);
    benchmark.nanoseconds_per_call.push_back(static_cast<double>(run.nanoseconds) /
                                             static_cast<double>(benchmark.calls));
    benchmark.allocations += run.allocations;
    benchmark.calls_made += benchmark.calls;
  }

  std::printf("%d runs of each in random order, about %lld ms each: ns per call, median, least and most\n",
              kRepetitions, static_cast<long long>(kRunNanoseconds / 1'000'000));
  for (const Benchmark& benchmark : benchmarks) {
    const auto [least, most] =
        std::minmax_element(benchmark.nanoseconds_per_call.begin(), benchmark.nanoseconds_per_call.end());
    std::printf("  %-28s %8.1f %8.1f %8.1f   %lld calls a run\n", benchmark.label,
                Median(benchmark.nanoseconds_per_call), *least, *most, static_cast<long long>(benchmark.calls));
  }

  std::printf("\nmedian time of the runs and allocations of this thread per call, each beside its floor\n");
  const Benchmark& call = benchmarks[0];
  const double ratio = Median(call.nanoseconds_per_call) / Median(benchmarks[1].nanoseconds_per_call);
  PrintPair(call, benchmarks[1]);
  std::printf("    goal 0 allocs/call: %s; goal ratio <= %.2fx: %s\n", Verdict(call.allocations == 0),
              kStudyCallRatioGoal, Verdict(ratio <= kStudyCallRatioGoal));
  PrintPair(benchmarks[2], benchmarks[3]);
  PrintPair(benchmarks[4], benchmarks[5]);
  return 0;
}
