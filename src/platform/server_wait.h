#pragma once

// How the server thread sleeps: until a socket may be ready, a signal is raised or a time-out
// passes, never in timed rounds. The stop is a signal of its own, never a socket closed under the
// waiting thread.

#include <cstdint>
#include <memory>

#include "platform/sockets.h"

// Raised by another thread: an eventfd on POSIX, a manual-reset event on Windows. It stays raised
// until it is cleared.
using WakeSignal = std::uintptr_t;

// False when the system has no signal to give.
bool CreateWakeSignal(WakeSignal& signal);
void RaiseWakeSignal(WakeSignal signal);
void ClearWakeSignal(WakeSignal signal);
// Only once nothing waits on it any more.
void CloseWakeSignal(WakeSignal signal);

// What a wait saw; several may come at once.
enum WakeEvent : unsigned {
  kAcceptable = 1u << 0,
  kReadable = 1u << 1,
  kWritable = 1u << 2,
  kClosed = 1u << 3,     // the peer closed or reset: a receive tells which, after any data left
  kSignalled = 1u << 4,  // the watch's extra signal was raised; it is cleared on the way out
  kStopped = 1u << 5,
  kWaitFailed = 1u << 6,
};
using WakeEvents = unsigned;

inline constexpr int kNoTimeout = -1;

// One socket of the server thread, watched together with the stop signal and, for a connection,
// an extra signal. On Windows the socket sets an event of the watch's own, which also makes it
// non-blocking.
class SocketWatch {
 public:
  enum class Kind { kListener, kConnection };
  SocketWatch(SocketHandle socket, Kind kind, WakeSignal stop, WakeSignal extra);
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  // False when the watch could not be set up; Wait then fails.
  bool watching() const { return watching_; }

  // Sleeps until the socket may be ready for one of `interest` (kAcceptable, kReadable,
  // kWritable; a close is always watched), the extra signal is raised (when `interest` holds
  // kSignalled), the stop is raised, or `timeout_ms` passes (0 returned). Returns every event it
  // saw, the stop alone when raised. As on Windows, where each event is recorded once until its
  // re-enabling call (accept, a receive, a send that would block) and a close once for good, a
  // readiness may be returned only once: call the operation until it would block before waiting.
  WakeEvents Wait(WakeEvents interest, int timeout_ms);

 private:
  SocketHandle socket_;
  WakeSignal stop_;
  WakeSignal extra_;
  [[maybe_unused]] Kind kind_;
  [[maybe_unused]] std::uintptr_t event_ = 0;  // Windows only
  bool watching_ = false;
};

// A connection of the server thread, served without blocking, watched with the stop and an
// extra signal. As for a SocketWatch, call an operation until it would block before waiting for
// it. On Windows a receive that finds nothing leaves a receive posted (overlapped) whose
// completion ends a wait, so a request costs no call to ask for readiness; a send that would
// block waits for FD_WRITE.
class WatchedConnection {
 public:
  WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra);
  ~WatchedConnection();
  WatchedConnection(const WatchedConnection&) = delete;
  WatchedConnection& operator=(const WatchedConnection&) = delete;

  // False when the connection could not be set up for serving.
  bool watching() const { return state_ != nullptr; }

  // As ReceiveSome and SendSome: bytes, 0 at the peer's end, kWouldBlock, or -1.
  int Receive(char* buffer, int capacity);
  int Send(const char* bytes, int length);
  // As SocketWatch::Wait.
  WakeEvents Wait(WakeEvents interest, int timeout_ms);
  // Makes the close, when the connection goes, a reset.
  void Abort();

 private:
  struct State;
  Socket socket_;
  std::unique_ptr<State> state_;
};
