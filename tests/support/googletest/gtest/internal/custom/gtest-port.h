#pragma once

// GoogleTest's own settings for the Windows build, found before its empty default. Its Windows
// code takes its locks and thread-local data from Windows itself, all but Notification, which
// needs std::mutex and std::condition_variable: MinGW-w64's win32 threading model has neither.
// Only GoogleTest's own threads wait on it (its tests of itself), so a wait that looks now and
// then is enough.

#include <atomic>
#include <chrono>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }

  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
