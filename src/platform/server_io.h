#pragma once

// The one seam between the server's loops and the system: a listener and its connections,
// served without blocking, and how the server thread sleeps: until its socket may go on, one of
// its signals is raised or a time-out passes, never in timed rounds. The stop is a signal of its
// own, never a socket closed under the waiting thread. POSIX says what is ready (poll); Windows
// what completed, waiting on completions only (completion_io.h). A test stands in for either
// with a model stricter than the system it runs on.

#include <atomic>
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
// True once `signal` is raised, false when `timeout_ms` passes first or the wait fails.
bool WaitForWakeSignal(WakeSignal signal, int timeout_ms);

// The server thread's signals: stop wakes it to end, settle wakes a connection that holds a
// reply until a move has ended; the thread raises served once it has closed its sockets (its
// port is free) and touches no shared state any more, before the rest of its end.
struct ServerSignals {
  WakeSignal stop = 0;
  WakeSignal settle = 0;
  WakeSignal served = 0;
};

// One start's signals, held by the host's thread and by the server thread; the second of the
// two to let go of them closes them, so that neither waits for the other to be done with them.
struct HeldSignals {
  ServerSignals signals;
  std::atomic<bool> one_let_go{false};
};

// What a wait saw; several may come at once.
enum WakeEvent : unsigned {
  kAcceptable = 1u << 0,
  kReadable = 1u << 1,
  kWritable = 1u << 2,
  kClosed = 1u << 3,   // the peer reset or closed: a receive tells which, after any data left
  kSettled = 1u << 4,  // the settle signal was raised; it is cleared on the way out
  kStopped = 1u << 5,
  kWaitFailed = 1u << 6,
};
using WakeEvents = unsigned;

inline constexpr int kNoTimeout = -1;

// A connection of the server thread; dropping it closes it. Call an operation until it says
// kWouldBlock (or a receive brings fewer bytes than asked for) before waiting for it: a
// readiness may be announced only once. After Send said kWouldBlock, the next Send passes the
// same bytes first.
class ConnectionIo {
 public:
  virtual ~ConnectionIo() = default;
  // Makes the connection one to serve from a thread that must never block on it: non-blocking,
  // without Nagle's delay, probing an idle peer with `keep_alive` (ReadyForServing). Asked once,
  // before any other call; false when it cannot be served, and its client is then to be reset.
  virtual bool SetUp(const KeepAlive& keep_alive) = 0;
  // As ReceiveSome and SendSome: bytes, 0 at the peer's end, kWouldBlock, or -1. A receive that
  // brings fewer bytes than `capacity` took all the system had at that moment.
  virtual int Receive(char* buffer, int capacity) = 0;
  virtual int Send(const char* bytes, int length) = 0;
  // Sleeps until a receive or a send may go on (kReadable, kWritable in `interest`; a reset may
  // show as kClosed while either is asked for), a next client has come to the listener the
  // connection came from (with kAcceptable; it is not accepted), the settle signal is raised
  // (with kSettled), the stop is raised (kStopped alone) or `timeout_ms` passes (0). It may also
  // return 0 early, when what woke it came to nothing (a next client that went while still
  // queued): the caller waits again for the time left. With no socket event in `interest`, the
  // socket is not watched at all.
  virtual WakeEvents Wait(WakeEvents interest, int timeout_ms) = 0;
  // Makes the coming close a reset, so that nothing of the server's lingers on the port.
  virtual void Abort() = 0;
};

// The server thread's listener; it owns the listening socket and closes it when it goes.
class ListenerIo {
 public:
  virtual ~ListenerIo() = default;
  // As AcceptConnection: kNoneWaiting until a client can be taken, then wait for kAcceptable. On
  // kAccepted, `connection` is to be set up and served; a client that could not be taken into a
  // connection has been reset.
  virtual AcceptOutcome Accept(std::unique_ptr<ConnectionIo>& connection) = 0;
  // Sleeps until a connection may be taken (with kAcceptable in `interest`), the stop is raised
  // (kStopped alone) or `timeout_ms` passes (0).
  virtual WakeEvents Wait(WakeEvents interest, int timeout_ms) = 0;
  // Closes the listening socket, once every connection has gone: the port is then free for a
  // next listener. What is left (on Windows, awaiting the completions that the closes cancelled)
  // is done as it goes. Its own going closes it too.
  virtual void Close() = 0;
};

// The system's listener over `listener`, bound and listening, waiting with `signals`. Null when
// it could not be made.
std::unique_ptr<ListenerIo> MakeListenerIo(Socket listener, ServerSignals signals);
