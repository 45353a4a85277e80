// Round trips over loopback against the library as built (loaded as the platform loads it) and,
// in the same run, against floor servers: pings one at a time, then pipelined batches; then how
// often the idle server thread wakes, and how long a final call takes beside the least that
// ending a server thread can cost.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "bench/floor_server.h"
#include "bench/latency_summary.h"
#include "host/host_input.h"
#include "line_client/line_client.h"
#include "platform/client_sockets.h"
#include "platform/process_usage.h"
#include "substitute/study_library.h"
#include "substitute/substitute_host.h"
#include "support/test_ports.h"

namespace {

const std::int32_t kLibraryPort = test_ports::Port(test_ports::kWireBench);
const std::int32_t kFloorPort = kLibraryPort + 1;
const std::int32_t kCoalescingFloorPort = kLibraryPort + 2;
const std::int32_t kNagleFloorPort = kLibraryPort + 3;
const std::int32_t kAcceptFloorPort = kLibraryPort + 4;

constexpr int kWarmupExchanges = 200;
constexpr int kPings = 10000;
constexpr int kBatches = 2000;
constexpr int kNagleBatches = 40;  // each waits out a delayed ACK
constexpr int kReplyTimeoutMs = 2000;
constexpr int kConnectWaitMs = 3000;

constexpr std::string_view kPing = "ping\n";
constexpr std::string_view kBatch = "goto 2024-01-05T10:30:00\nstatus\n";

constexpr double kRatioGoal = 1.10;
constexpr double kBatchP99GoalUs = 1000;
constexpr int kIdleSeconds = 3;
constexpr int kFinalCalls = 20;
constexpr double kFinalCallRatioGoal = 1.25;
// Before a stop is timed, long enough that the thread it ends is asleep in its wait.
constexpr int kSettleMilliseconds = 5;

// One server as the benchmark sees it: its connection and the exchanges timed on it.
struct Contender {
  Contender(const char* label, std::int32_t port) : name(label), client(port, kConnectWaitMs) {}

  const char* name;
  LineClient client;
  std::vector<std::int64_t> samples;
};

// One write of request lines, then as many reply lines: every measured exchange is one client
// write and the server's replies.
bool Exchange(LineClient& client, std::string_view requests, int reply_lines) {
  return client.Send(requests) &&
         client.SkipLines(reply_lines, LineClient::Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs));
}

bool TimeExchange(Contender& contender, std::string_view requests, int reply_lines) {
  const std::int64_t start = NowNanoseconds();
  if (!Exchange(contender.client, requests, reply_lines)) return false;
  contender.samples.push_back(NowNanoseconds() - start);
  return true;
}

// Warms every connection up, then times `count` exchanges on each, taking turns exchange by
// exchange so that the machine's drift and noise hit every server alike.
bool Race(const std::vector<Contender*>& contenders, std::string_view requests, int reply_lines, int count) {
  for (Contender* contender : contenders) {
    for (int i = 0; i < kWarmupExchanges; ++i) {
      if (!Exchange(contender->client, requests, reply_lines)) return false;
    }
    contender->samples.clear();
  }
  for (int i = 0; i < count; ++i) {
    for (Contender* contender : contenders) {
      if (!TimeExchange(*contender, requests, reply_lines)) return false;
    }
  }
  return true;
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

LatencySummary PrintRow(const Contender& contender) {
  const LatencySummary summary = Summarize(contender.samples);
  std::printf("  %-42s median %8.1f us   p99 %8.1f us   (%zu samples)\n", contender.name, summary.median_us,
              summary.p99_us, contender.samples.size());
  return summary;
}

// The study, loaded from the library file, serving on `port` after one regular call.
class LoadedStudy {
 public:
  bool Load(std::int32_t port) {
    std::string error;
    if (!LoadStudyLibrary(CORVANE_LIBRARY_PATH, library_, error)) {
      std::fprintf(stderr, "wire_bench: %s\n", error.c_str());
      return false;
    }
    chart_ = MakeChart(7);
    CallStudy(*chart_, library_.study, CallKind::kDefaults);
    SetInputInt32(InputAt(chart_->record, 0), port);
    CallStudy(*chart_, library_.study, CallKind::kRegular);
    return true;
  }

  void Start() { CallStudy(*chart_, library_.study, CallKind::kRegular); }

  // The final call; returns how long it took, in nanoseconds.
  std::int64_t Stop() {
    const std::int64_t start = NowNanoseconds();
    CallStudy(*chart_, library_.study, CallKind::kFinal);
    return NowNanoseconds() - start;
  }

  ~LoadedStudy() {
    if (library_.handle != nullptr) UnloadStudyLibrary(library_);
  }

 private:
  StudyLibrary library_;
  std::unique_ptr<SimChart> chart_;
};

// The floor of a final call: a thread blocked in accept on a listener, ended by closing the
// listener and joining the thread. Nanoseconds from the close to the join's return; -1 when no
// listener could be had.
std::int64_t AcceptFloorStop() {
  if (!StartSockets()) return -1;
  Socket listener = OpenTcpSocket();
  if (!listener.valid() || !ClaimAddressExclusively(listener.get()) ||
      !BindLoopback(listener.get(), kAcceptFloorPort) || !ListenOn(listener.get(), 1)) {
    return -1;
  }
  ProgramThread blocked([handle = listener.get()] {
    Socket connection;
    AcceptConnection(handle, connection);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));
  const std::int64_t start = NowNanoseconds();
  CloseListenerUnderAccept(listener);
  blocked.Join();
  return NowNanoseconds() - start;
}

// Final calls with one kind of client, each beside a floor timed in the same round.
struct FinalCalls {
  explicit FinalCalls(const char* label) : with(label) {}

  bool TimeFloor() {
    const std::int64_t took = AcceptFloorStop();
    if (took < 0) {
      std::fprintf(stderr, "wire_bench: no listener on port %d for the final call's floor\n", kAcceptFloorPort);
      return false;
    }
    floor_ms.push_back(static_cast<double>(took) / 1e6);
    return true;
  }

  const char* with;
  std::vector<double> call_ms;
  std::vector<double> floor_ms;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrintFinalCalls(const FinalCalls& calls) {
  const double median = Median(calls.call_ms);
  const double floor = Median(calls.floor_ms);
  const double ratio = median / floor;
  std::printf("  %-34s median %7.3f ms   longest %7.3f ms   floor %7.3f ms   %6.2fx   goal <= %.2fx: %s\n", calls.with,
              median, *std::max_element(calls.call_ms.begin(), calls.call_ms.end()), floor, ratio, kFinalCallRatioGoal,
              Verdict(ratio <= kFinalCallRatioGoal));
}

}  // namespace

int main() {
  LoadedStudy study;
  if (!study.Load(kLibraryPort)) return 1;
  const FloorServer floor_server(kFloorPort, FloorVariant::kPlain);
  const FloorServer coalescing_floor_server(kCoalescingFloorPort, FloorVariant::kCoalescing);
  const FloorServer nagle_floor_server(kNagleFloorPort, FloorVariant::kNagleLeftOn);
  // Declared after the servers, so the connections close before the servers stop.
  Contender library("library server", kLibraryPort);
  Contender floor("floor server", kFloorPort);
  Contender coalescing_floor("floor server, one send per chunk", kCoalescingFloorPort);
  Contender nagle_floor("floor server, Nagle left on", kNagleFloorPort);
  for (const Contender* contender : {&library, &floor, &coalescing_floor, &nagle_floor}) {
    if (!contender->client.connected()) {
      std::fprintf(stderr, "wire_bench: nothing serves the %s's port (ports %d..%d must be free)\n", contender->name,
                   kLibraryPort, kNagleFloorPort);
      return 1;
    }
  }

  if (!Race({&library, &floor}, kPing, 1, kPings)) {
    std::fprintf(stderr, "wire_bench: a ping went unanswered\n");
    return 1;
  }
  std::printf("ping round trip, one at a time\n");
  const LatencySummary library_ping = PrintRow(library);
  const LatencySummary floor_ping = PrintRow(floor);
  const double ping_ratio = library_ping.median_us / floor_ping.median_us;
  std::printf("  library / floor: median %.2fx, p99 %.2fx   goal median <= %.2fx: %s\n\n", ping_ratio,
              library_ping.p99_us / floor_ping.p99_us, kRatioGoal, Verdict(ping_ratio <= kRatioGoal));

  if (!Race({&library, &coalescing_floor, &floor}, kBatch, 2, kBatches) ||
      !Race({&nagle_floor}, kBatch, 2, kNagleBatches)) {
    std::fprintf(stderr, "wire_bench: a batch went unanswered\n");
    return 1;
  }
  std::printf("pipelined \"goto ...\\nstatus\\n\" in one write, both replies awaited\n");
  const LatencySummary library_batch = PrintRow(library);
  const LatencySummary coalescing_batch = PrintRow(coalescing_floor);
  PrintRow(floor);
  PrintRow(nagle_floor);
  const double batch_ratio = library_batch.median_us / coalescing_batch.median_us;
  std::printf("  library / floor with one send per chunk: median %.2fx   goal <= %.2fx: %s\n", batch_ratio, kRatioGoal,
              Verdict(batch_ratio <= kRatioGoal));
  std::printf("  library p99 goal < %.0f us (set for the native build): %s\n\n", kBatchP99GoalUs,
              Verdict(library_batch.p99_us < kBatchP99GoalUs));

  // Every connection is open and silent now, as a backtest's is between two steps: no server
  // thread, the library's or a floor's, should wake at all.
  const std::int64_t switches_before = OtherThreadsContextSwitches();
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  const std::int64_t switches_after = OtherThreadsContextSwitches();
  if (switches_before < 0) {
    std::printf("idle wake-ups of the server threads: not counted on this system\n");
  } else {
    const double per_second = static_cast<double>(switches_after - switches_before) / kIdleSeconds;
    std::printf(
        "idle wake-ups of the server threads, over %d s with silent clients connected: %.1f a second"
        "   goal 0: %s\n",
        kIdleSeconds, per_second, Verdict(per_second == 0));
  }

  // Each round times a final call and, beside it, the floor. The library's connection is still
  // open and silent, as a stalled client's would be; each later round starts the server again
  // with a new silent client.
  FinalCalls silent_calls("a silent client connected");
  for (int round = 0; round < kFinalCalls; ++round) {
    std::unique_ptr<LineClient> silent;
    if (round > 0) {
      study.Start();
      silent = std::make_unique<LineClient>(kLibraryPort, kConnectWaitMs);
      if (!Exchange(*silent, kPing, 1)) {
        std::fprintf(stderr, "wire_bench: the restarted server did not answer\n");
        return 1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));
    silent_calls.call_ms.push_back(static_cast<double>(study.Stop()) / 1e6);
    if (!silent_calls.TimeFloor()) return 1;
  }

  // A client whose "progress MS" the server holds, for a move that no call of the study ends.
  FinalCalls waiting_calls("a client waiting on progress MS");
  for (int round = 0; round < kFinalCalls; ++round) {
    study.Start();
    LineClient waiting(kLibraryPort, kConnectWaitMs);
    // Both replies are held until the move ends, which it never does here.
    if (!Exchange(waiting, "ping\n", 1) || !Exchange(waiting, "goto 2024-01-05T10:30:00\nprogress 60000\n", 0)) {
      std::fprintf(stderr, "wire_bench: the restarted server did not answer\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));  // read and held
    waiting_calls.call_ms.push_back(static_cast<double>(study.Stop()) / 1e6);
    if (!waiting_calls.TimeFloor()) return 1;
  }
  std::printf(
      "\nfinal call, %d starts and stops each; floor: a thread blocked in accept, its listener closed"
      " and the thread joined\n",
      kFinalCalls);
  PrintFinalCalls(silent_calls);
  PrintFinalCalls(waiting_calls);
  return 0;
}
