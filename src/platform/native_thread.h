#pragma once

#include <cstdint>

#include "platform/server_io.h"

// The server thread. It holds a reference on the library from before it starts until its very
// last act, so that an unload asked for while it runs waits for its end.

// What the thread starts with, copied for it before it starts, so that it reads nothing that its
// starter may change meanwhile.
struct ServerThreadStart {
  std::int32_t port = 0;
  HeldSignals* held_signals = nullptr;  // the thread lets go of them as its last use
  std::uint64_t serial = 0;  // which start this is, for what the thread reports back
};

using ThreadBody = void (*)(const ServerThreadStart& start) noexcept;

// Starts body(start) on a new thread. Fills handle and id (id is never 0) and returns true,
// or returns false and leaves both untouched when no thread could be made.
bool StartNativeThread(ThreadBody body, const ServerThreadStart& start, std::uintptr_t& handle, std::uint32_t& id);

// Waits up to `timeout_ms` for the thread's end and then releases its handle. False when the
// thread has not ended by then, or the wait is refused (the caller is that thread) or fails;
// the handle is then still held.
bool JoinNativeThread(std::uintptr_t handle, std::uint32_t id, int timeout_ms);

// Gives up a thread that will not be waited for; the thread itself runs on to its end.
void ReleaseNativeThread(std::uintptr_t handle);

// Gives up a thread that has done all its starter waits for and has only the rest of its end
// left. On Windows that rest (the system's sockets given up, the thread's exit) is some calls into
// Wine's server there, so the thread finishes it alone, holding the library, and closes its own
// handle unless its starter is the later of the two to be done with it; on POSIX only its return
// is left, and it is joined, so that a sanitizer sees it end before the library can go.
void FinishNativeThread(std::uintptr_t handle);
