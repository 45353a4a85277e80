#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// A thread of a program, a test or a benchmark, joined at the latest as it goes, over the
// system's own thread start: MinGW-w64's win32 threading model, which every Windows build uses,
// has no std::thread. The library's server thread is native_thread.h's, which also holds the
// library loaded; a program's thread needs no such reference.
class ProgramThread {
 public:
  ProgramThread() = default;
  // Runs body on a new thread; throws std::system_error when none could be made.
  explicit ProgramThread(std::function<void()> body);
  ProgramThread(ProgramThread&& other) noexcept
      : handle_(std::exchange(other.handle_, 0)), running_(std::exchange(other.running_, false)) {}
  ProgramThread& operator=(ProgramThread&& other) noexcept {
    if (this != &other) {
      Join();
      handle_ = std::exchange(other.handle_, 0);
      running_ = std::exchange(other.running_, false);
    }
    return *this;
  }
  ~ProgramThread() { Join(); }

  // Waits for the body's end; at once when there is no thread, or it was joined before.
  void Join() noexcept;

  // Waits up to timeout_ms for the body's end: true, and joined, when it has ended by then.
  bool JoinWithin(int timeout_ms) noexcept;

 private:
  std::uintptr_t handle_ = 0;
  bool running_ = false;  // started and not yet joined
};
