#pragma once

// How the server thread sleeps: until its socket may be ready, a signal is raised or a time-out
// passes, never in timed rounds. The stop is a signal of its own, never a socket closed under the
// waiting thread. POSIX waits with poll; Windows on completions only (completion_io.h).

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
  kClosed = 1u << 3,     // the peer reset or closed: a receive tells which, after any data left
  kSignalled = 1u << 4,  // the extra signal was raised; it is cleared on the way out
  kStopped = 1u << 5,
  kWaitFailed = 1u << 6,
};
using WakeEvents = unsigned;

inline constexpr int kNoTimeout = -1;

// The server thread's listener, served without blocking and watched with the stop signal. It
// owns the listening socket and closes it when it goes. It allocates nothing until its first
// accept, and a shortage then is one to wait out.
class WatchedListener {
 public:
  WatchedListener(Socket listener, WakeSignal stop);
  ~WatchedListener();
  WatchedListener(const WatchedListener&) = delete;
  WatchedListener& operator=(const WatchedListener&) = delete;

  // As AcceptConnection: kNoneWaiting until a client can be taken, then wait for kAcceptable.
  AcceptOutcome Accept(Socket& connection);
  // Sleeps until a connection may be taken (with kAcceptable in `interest`), the stop is raised
  // (kStopped alone) or `timeout_ms` passes (0).
  WakeEvents Wait(WakeEvents interest, int timeout_ms);

 private:
  // What the platform keeps beside the socket, made at the first accept: Windows' posted accept;
  // POSIX keeps nothing.
  struct State;
  // A connection watches its listener for the next client.
  friend class WatchedConnection;
  Socket listener_;
  WakeSignal stop_;
  std::unique_ptr<State> state_;
};

// A connection of the server thread, served without blocking, watched with the stop, an extra
// signal and the listener it was accepted from. Call an operation until it says kWouldBlock
// before waiting for it: a readiness may be announced only once. After Send said kWouldBlock, the
// next Send passes the same bytes first. The listener must outlive it.
class WatchedConnection {
 public:
  WatchedConnection(Socket socket, WakeSignal stop, WakeSignal extra, WatchedListener& listener);
  ~WatchedConnection();
  WatchedConnection(const WatchedConnection&) = delete;
  WatchedConnection& operator=(const WatchedConnection&) = delete;

  // False when the connection could not be set up for serving; its client is then reset.
  bool watching() const;

  // As ReceiveSome and SendSome: bytes, 0 at the peer's end, kWouldBlock, or -1.
  int Receive(char* buffer, int capacity);
  int Send(const char* bytes, int length);
  // Sleeps until a receive or a send said kWouldBlock for may go on (kReadable, kWritable in
  // `interest`; a reset may show as kClosed while either is asked for), a next client has come
  // to the listener (with kAcceptable; it is not accepted), the extra signal is raised (with
  // kSignalled), the stop is raised (kStopped alone) or `timeout_ms` passes (0). With no socket
  // event in `interest`, the socket is not watched at all.
  WakeEvents Wait(WakeEvents interest, int timeout_ms);
  // Makes the close, when the connection goes, a reset.
  void Abort();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
