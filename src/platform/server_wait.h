#pragma once

// How the server thread sleeps: until its socket is ready or a stop is signalled, never in
// timed rounds. The stop is a signal of its own, never a socket closed under the waiting thread.

#include <cstdint>

#include "platform/sockets.h"

// Once raised it stays raised. An eventfd on POSIX, a manual-reset event on Windows.
using StopSignal = std::uintptr_t;

// False when the system has no signal to give.
bool CreateStopSignal(StopSignal& signal);
void RaiseStopSignal(StopSignal signal);
// Only once nothing waits on it any more.
void CloseStopSignal(StopSignal signal);

// Sleeps up to `timeout_ms`; true when the signal is raised.
bool WaitForStop(StopSignal signal, int timeout_ms);

enum class Readiness { kAcceptable, kReadable, kWritable };
enum class WatchResult { kReady, kStopped, kFailed };

// One socket of the server thread, watched together with the stop signal. On Windows the socket
// sets an event of the watch's own, which also makes it non-blocking.
class SocketWatch {
 public:
  SocketWatch(SocketHandle socket, StopSignal stop);
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // False when the watch could not be set up; Wait then fails.
  bool watching() const { return watching_; }

  // Sleeps until the socket may be ready for `what` or the stop is raised, which wins when both
  // are. kReady may be early: the caller makes its non-blocking call and waits again when it
  // would block.
  WatchResult Wait(Readiness what);

 private:
  SocketHandle socket_;
  StopSignal stop_;
  [[maybe_unused]] std::uintptr_t event_ = 0;  // Windows only
  bool watching_ = false;
};
