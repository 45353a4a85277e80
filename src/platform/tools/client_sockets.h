#pragma once

#include <cstdint>

#include "platform/sockets.h"

// The client side of sockets, for the command-line client, tests and benchmarks; the library
// never connects, nor waits on one socket alone, so it does not link these.

// The system's sockets started once for the program, and ended at its exit.
bool StartSockets();

// kStopped: the program was asked to end (WatchForInterrupt, console.h), before or during the wait.
enum class WaitResult { kReady, kTimedOut, kFailed, kStopped };

// Waits at most `timeout_ms` until `socket` has bytes (or its end) to receive.
WaitResult WaitReadable(SocketHandle socket, int timeout_ms);

// Opens a socket and connects it to 127.0.0.1 at `port`, with Nagle's algorithm off; invalid
// when nothing accepts, or when no connection is made within `timeout_ms` (by default as long
// as the system waits). A refusal fails at once, also on Windows, which would otherwise retry
// it for about 2 s. A request to end (console.h) ends a connect that waits, with a reset.
Socket OpenLoopbackConnection(std::int32_t port, int timeout_ms = -1);

// Whether a connect past a listener's full backlog is refused, as one where nothing listens is
// (Windows), rather than left waiting while the system retries (Linux and other POSIX systems).
extern const bool kFullBacklogRefuses;

// Sends a FIN: the peer reads to its end, and this side can still receive.
bool ShutdownSending(SocketHandle connection);

// Asks for a receive buffer of `bytes`, as a client that reads slowly has.
bool SetReceiveBufferBytes(SocketHandle connection, int bytes);

// Closes a listener on which another thread is blocked in accept, so that the accept fails at
// once: closesocket does that on Windows; on Linux close does not, shutdown does. For the
// benchmark's floor only: the library never closes a socket under a thread that uses it.
void CloseListenerUnderAccept(Socket& listener);

// Sends every byte on a blocking connection, in as many calls as it takes; false when it fails.
bool SendAll(SocketHandle connection, const char* bytes, int length);
