// A byte stream fed to the server's step in arbitrary chunks must get the same replies, and be
// closed at the same line, as the same bytes fed whole and as a plain split at "\n".
// Input: one byte n, then n chunk lengths (1..256 each), then the stream; what the lengths leave
// over arrives in the server's 512-byte chunks.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "server/answer_lines.h"
#include "server/handle_command.h"
#include "server/cross_protocol.h"
#include "shared/shared_state.h"
#include "support/shared_state_reset.h"

namespace {

constexpr std::size_t kMaxChunkLengths = 32;
constexpr std::size_t kServerChunkBytes = 512;

struct Transcript {
  std::string replies;
  bool closed = false;  // a cross-protocol line closed the connection
  bool operator==(const Transcript&) const = default;
};

// Each run starts from the state at load, since "goto" counts into "progress" replies.
Transcript Serve(const std::vector<std::string_view>& chunks) {
  ResetSharedState();
  LineFramer framer;
  MoveWait wait;
  Transcript transcript;
  for (const std::string_view chunk : chunks) {
    framer.Append(chunk);
    ConnectionVerdict verdict = AnswerLines(framer, transcript.replies, wait);
    // No study settles moves here: a held "progress MS" is answered as at its time-out.
    while (verdict == ConnectionVerdict::kHoldProgress) {
      AnswerMoveWait(transcript.replies);
      verdict = AnswerLines(framer, transcript.replies, wait);
    }
    if (verdict == ConnectionVerdict::kClose) {
      transcript.closed = true;  // inputs stay far below the line bound
      return transcript;
    }
  }
  return transcript;
}

// The same cut written plainly: lines end at "\n", lose one "\r" before it, and an unfinished
// last line is dropped.
Transcript PlainSplit(std::string_view stream) {
  ResetSharedState();
  Transcript transcript;
  for (std::size_t end; (end = stream.find('\n')) != std::string_view::npos; stream.remove_prefix(end + 1)) {
    std::string line(stream.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsCrossProtocolLine(line)) {
      transcript.closed = true;
      break;
    }
    transcript.replies += HandleCommand(line) + "\n";
  }
  return transcript;
}

}  // namespace
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t length_count = std::min<std::size_t>(data[0] % (kMaxChunkLengths + 1), size - 1);
  const std::uint8_t* lengths = data + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1 + length_count), size - 1 - length_count);

  std::vector<std::string_view> chunks;
  std::size_t at = 0;
  for (std::size_t i = 0; i < length_count && at < stream.size(); ++i) {
    const std::size_t length = std::size_t{lengths[i]} + 1;
    chunks.push_back(stream.substr(at, length));
    at += chunks.back().size();
  }
  for (; at < stream.size(); at += kServerChunkBytes) chunks.push_back(stream.substr(at, kServerChunkBytes));

  const Transcript chunked = Serve(chunks);
  FUZZ_CHECK(chunked == Serve({stream}));
  FUZZ_CHECK(chunked == PlainSplit(stream));
  return 0;
}
