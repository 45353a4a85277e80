// Any bytes, cut at "\n" into request lines after a first line that stands for the published
// status text (and, cut at 95 bytes, for the one "progress" shows): every reply must be the
// command table's (for "info", one that its reader takes), only "goto" may change a shared text
// (and it counts one more queued target), and state_lock must be free again after each call.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/info_text.h"
#include "server/handle_command.h"
#include "shared/shared_state.h"

namespace {

std::string_view CommandWord(std::string_view line) { return line.substr(0, line.find(' ')); }

std::string_view Argument(std::string_view line) {
  const std::size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
}

struct SharedTexts {
  std::string status_line;
  std::string progress_status;
  std::string pending_target;
  Progress progress;
};

// The reply as the protocol's table gives it, written independently of the dispatcher.
std::string TableReply(std::string_view word, const SharedTexts& state) {
  if (word == "ping") return "ok pong";
  if (word == "hello") return "ok name=SierraChart v=1 caps=goto,power";
  if (word == "status") return "ok " + state.status_line;
  if (word == "goto" || word == "power") return "ok";
  if (word == "progress") {
    constexpr const char* kOutcomes[] = {"none", "arrived", "dropped"};
    return "ok queued=" + std::to_string(state.progress.queued) + " settled=" + std::to_string(state.progress.settled) +
           " outcome=" + kOutcomes[static_cast<int>(state.progress.outcome)] + " " + state.progress_status;
  }
  return "err unknown command: " + std::string(word);
}

SharedTexts ReadSharedTexts() {
  FUZZ_CHECK(shared_state.state_lock.try_lock());  // no call left it held
  SharedTexts texts{shared_state.status_line, shared_state.progress_status.text, shared_state.pending_target,
                    shared_state.progress};
  shared_state.state_lock.unlock();
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first_end = input.find('\n');
  {
    const std::lock_guard<SystemLock> lock(shared_state.state_lock);
    shared_state.status_line.assign(input.substr(0, first_end));
    const std::string_view progress_status = input.substr(0, std::min(first_end, kStatusTextCapacity));
    progress_status.copy(shared_state.progress_status.text, progress_status.size());
    shared_state.progress_status.text[progress_status.size()] = '\0';
    shared_state.pending_target.clear();
    shared_state.progress = Progress{3, 2, MoveOutcome::kArrived, {}};
  }
  if (first_end == std::string_view::npos) return 0;
  input.remove_prefix(first_end + 1);

  for (;;) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    const SharedTexts before = ReadSharedTexts();
    const std::string reply = HandleCommand(line);
    const SharedTexts after = ReadSharedTexts();

    const std::string_view word = CommandWord(line);
    if (word == "info") {
      ServerInfo info;
      FUZZ_CHECK(reply.starts_with("ok ") && ReadInfo(std::string_view(reply).substr(3), info));
    } else {
      FUZZ_CHECK(reply == TableReply(word, before));
    }
    FUZZ_CHECK(after.status_line == before.status_line);
    FUZZ_CHECK(after.progress_status == before.progress_status);
    FUZZ_CHECK(after.pending_target == (word == "goto" ? Argument(line) : before.pending_target));
    FUZZ_CHECK(after.progress.queued == before.progress.queued + (word == "goto" ? 1 : 0));
    FUZZ_CHECK(after.progress.settled == before.progress.settled);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
